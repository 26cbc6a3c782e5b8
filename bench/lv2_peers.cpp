// Vrel beside the distortion and dynamics plug-ins Debian packages, all as
// LV2 plug-ins driven by this one small host: the same stereo test signal
// on every audio input, every control at its default, a fixed block, the
// same number of frames, interleaved repeats, the median kept. Plug-ins that
// are not installed, or that need a host feature this host lacks, are
// listed as such.
//
//   build/release/bench/vrel_lv2_peers <folder holding vrel.lv2> [--emulated]
//                                      [--figure docs/figures/peers.md]
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/pin.h"
#include "bench/report.h"
#include "bench/test_signal.h"

namespace {

// Besides setting how many frames each run gets, this length is published to every plug-in as its
// minimum, maximum and nominal block length through Host's options, matching the fixed-block
// feature the host also offers.
constexpr int kBlock = 512;
// 65536 frames per timing, that is 128 runs of 512 frames; peersTable divides each median time by
// this count to get time per frame.
constexpr std::size_t kFrames = 1 << 16;  // per timing
constexpr int kRepeats = 7;

// What is compared: Vrel first, then per maker a distortion and a dynamics
// plug-in (stereo where the maker has one).
constexpr const char* kUris[] = {
    "urn:vrel:vrel",
    "http://calf.sourceforge.net/plugins/Saturator",
    "http://calf.sourceforge.net/plugins/Compressor",
    "http://drobilla.net/plugins/mda/Overdrive",
    "http://drobilla.net/plugins/mda/Dynamics",
    "http://gareus.org/oss/lv2/darc#stereo",
    "http://gareus.org/oss/lv2/dpl#stereo",
    "urn:zamaudio:ZamTube",
    "urn:zamaudio:ZamCompX2",
    "http://lsp-plug.in/plugins/lv2/compressor_stereo",
    "http://lsp-plug.in/plugins/lv2/limiter_stereo",
};

// The URID map every plug-in here may ask for.
struct Urids {
    std::map<std::string, LV2_URID> ids;
    // Index 0 is filled with an empty name so that the first URI mapped gets 1, since LV2 never
    // uses 0 as a URID.
    std::vector<std::string> names{""};
    LV2_URID map(const char* uri) {
        // A URI already seen keeps its old id; a new one gets names.size(), which is exactly the
        // index push_back gives it next, so ids and names stay in step.
        auto [it, added] = ids.try_emplace(uri, static_cast<LV2_URID>(names.size()));
        if (added) names.push_back(uri);
        return it->second;
    }
    // LV2 hands back the handle stored in LV2_URID_Map, which Host sets to its own Urids.
    static LV2_URID mapFn(LV2_URID_Map_Handle h, const char* uri) {
        return static_cast<Urids*>(h)->map(uri);
    }
    static const char* unmapFn(LV2_URID_Unmap_Handle h, LV2_URID id) {
        auto* self = static_cast<Urids*>(h);
        // An id never handed out yields null rather than reading past the names.
        return id < self->names.size() ? self->names[id].c_str() : nullptr;
    }
};

// Everything every plug-in is instantiated with; the features and options hold pointers to this
// object's own members, so a Host has to stay where it was built for as long as instances use it.
struct Host {
    Urids urids;
    LV2_URID_Map map{&urids, &Urids::mapFn};
    LV2_URID_Unmap unmap{&urids, &Urids::unmapFn};
    int32_t blockLength = kBlock;
    float rate = static_cast<float>(vrel::bench::kRate);
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{LV2_URID__map, &map}, unmapFeature{LV2_URID__unmap, &unmap},
        optionsFeature{LV2_OPTIONS__options, nullptr},
        bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr},
        fixed{LV2_BUF_SIZE__fixedBlockLength, nullptr},
        power{LV2_BUF_SIZE__powerOf2BlockLength, nullptr};
    std::vector<const LV2_Feature*> features;

    Host() {
        const LV2_URID intType = urids.map(LV2_ATOM__Int), floatType = urids.map(LV2_ATOM__Float);
        // All three options point at the same blockLength, so a plug-in reads min = max = nominal
        // = 512.
        for (const char* key : {LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__maxBlockLength,
                                LV2_BUF_SIZE__nominalBlockLength})
            options.push_back(
                {LV2_OPTIONS_INSTANCE, 0, urids.map(key), sizeof(int32_t), intType, &blockLength});
        options.push_back({LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate),
                           sizeof(float), floatType, &rate});
        // The all-zero entry ends the options array for the plug-in.
        options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
        // Taken only after every push_back, since an earlier pointer could be left dangling by
        // reallocation.
        optionsFeature.data = options.data();
        // The trailing null ends the list lilv passes to a plug-in's instantiate.
        features = {&mapFeature, &unmapFeature, &optionsFeature, &bounded, &fixed, &power, nullptr};
    }
    bool provides(const char* uri) const {
        // The null terminator is skipped; the buf-size features carry no data, only their URIs
        // matter.
        for (const LV2_Feature* f : features)
            if (f && std::strcmp(f->URI, uri) == 0) return true;
        return false;
    }
};

// One plug-in instance with its ports connected.
struct Peer {
    std::string uri, name;
    LilvInstance* instance = nullptr;
    int audioIn = 0, audioOut = 0;
    std::vector<std::vector<float>> inputs, outputs, cv;
    std::vector<float> controls;
    // Buffers for atom ports, 8-byte aligned because atom headers hold 32-bit fields and sequence
    // bodies are read as 64-bit-aligned; each is held by unique_ptr so its address, once
    // connected, stays put while the vector grows.
    struct AtomBuffer {
        alignas(8) unsigned char bytes[8192];
    };
    std::vector<std::unique_ptr<AtomBuffer>> atomIns, atomOuts;
    LV2_URID sequenceType = 0, chunkType = 0;
    // Read offset into the test signal, kept across calls so each timing continues where the last
    // stopped.
    std::size_t position = 0;
    std::vector<double> seconds;

    ~Peer() {
        if (instance) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }

    // Run before every block: each input sequence is emptied, so the plug-in sees no events, and
    // each output is set to a chunk whose size is the space it may fill, which a plug-in may have
    // overwritten in the previous block.
    void resetAtoms() {
        for (auto& b : atomIns) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(b->bytes);
            // A sequence whose size covers only its body header holds zero events.
            seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
            seq->atom.type = sequenceType;
            seq->body.unit = 0, seq->body.pad = 0;
        }
        for (auto& b : atomOuts) {
            auto* atom = reinterpret_cast<LV2_Atom*>(b->bytes);
            // 8192 bytes less the 8-byte header: the capacity the plug-in may write.
            atom->size = sizeof b->bytes - sizeof(LV2_Atom);
            atom->type = chunkType;
        }
    }

    // Wall-clock seconds for kFrames frames; it wraps to the signal's start whenever the next
    // block would run past its end.
    double time(const vrel::bench::TestSignal& s) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t done = 0; done < kFrames; done += kBlock) {
            if (position + kBlock > s.left.size()) position = 0;
            // Audio inputs alternate left, right, left, ... so a stereo plug-in gets both channels
            // and a mono one the left.
            for (int i = 0; i < audioIn; ++i)
                std::memcpy(inputs[i].data(), (i % 2 ? s.right : s.left).data() + position,
                            kBlock * sizeof(float));
            resetAtoms();
            lilv_instance_run(instance, kBlock);
            position += kBlock;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// Returns an empty string when the peer is ready to run, otherwise the reason it is skipped; on
// failure the peer may be partly filled and is discarded by main.
std::string setUp(LilvWorld* world, Host& host, const char* uri, Peer& peer) {
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    if (!plugin) return "not installed";
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    std::string missing;
    LILV_FOREACH(nodes, i, required) {
        const char* f = lilv_node_as_uri(lilv_nodes_get(required, i));
        // Only the last unmet required feature is kept for the report.
        if (!host.provides(f)) missing = std::string("needs ") + f;
    }
    lilv_nodes_free(required);
    if (!missing.empty()) return missing;

    LilvNode* name = lilv_plugin_get_name(plugin);
    peer.uri = uri;
    peer.name = lilv_node_as_string(name);
    lilv_node_free(name);
    peer.sequenceType = host.urids.map(LV2_ATOM__Sequence);
    peer.chunkType = host.urids.map(LV2_ATOM__Chunk);
    peer.instance = lilv_plugin_instantiate(plugin, vrel::bench::kRate, host.features.data());
    if (!peer.instance) return "would not instantiate";

    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* cvPort = lilv_new_uri(world, LV2_CORE__CVPort);
    LilvNode* optional = lilv_new_uri(world, LV2_CORE__connectionOptional);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // Filled by lilv; a port with no stated default or minimum gets NaN there.
    std::vector<float> defaults(ports, 0.0f), mins(ports, 0.0f), maxs(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
    // Sized to every port before any is connected, so the address of each controls[p] handed to
    // the plug-in stays fixed.
    peer.controls.assign(ports, 0.0f);
    peer.inputs.reserve(ports), peer.outputs.reserve(ports), peer.cv.reserve(ports);
    std::string problem;
    for (uint32_t p = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        const bool in = lilv_port_is_a(plugin, port, input);
        if (lilv_port_is_a(plugin, port, audio)) {
            auto& list = in ? peer.inputs : peer.outputs;
            list.emplace_back(kBlock, 0.0f);
            (in ? peer.audioIn : peer.audioOut)++;
            lilv_instance_connect_port(peer.instance, p, list.back().data());
        } else if (lilv_port_is_a(plugin, port, control)) {
            const float d = defaults[p];
            // d == d is false only for NaN: a control without a default takes its minimum, or 0
            // when that is missing too.
            peer.controls[p] = d == d ? d : (mins[p] == mins[p] ? mins[p] : 0.0f);
            lilv_instance_connect_port(peer.instance, p, &peer.controls[p]);
        } else if (lilv_port_is_a(plugin, port, atom)) {
            auto& list = in ? peer.atomIns : peer.atomOuts;
            list.push_back(std::make_unique<Peer::AtomBuffer>());
            lilv_instance_connect_port(peer.instance, p, list.back()->bytes);
        } else if (lilv_port_is_a(plugin, port, cvPort)) {
            peer.cv.emplace_back(kBlock, 0.0f);
            lilv_instance_connect_port(peer.instance, p, peer.cv.back().data());
        } else if (!lilv_port_has_property(plugin, port, optional)) {
            problem = "has a port of a kind this host does not know";
        }
    }
    for (LilvNode* n : {audio, control, input, atom, cvPort, optional}) lilv_node_free(n);
    // The nodes are freed before this return so a refusal leaves none behind.
    if (!problem.empty()) return problem;
    if (peer.audioIn == 0 || peer.audioOut == 0) return "has no audio input or output";
    // Activated only once every port is connected and the plug-in has audio both ways.
    lilv_instance_activate(peer.instance);
    return "";
}

// The table: each measured plug-in's time per frame and per channel, and
// that per channel against Vrel's (the first).
std::string peersTable(const std::vector<std::unique_ptr<Peer>>& peers) {
    std::string table =
        "| Plug-in | In / out | ns per frame | ns per frame and channel | Per channel, / Vrel "
        "|\n|---|---:|---:|---:|---:|\n";
    double vrelPerChannel = 0.0;
    for (const auto& p : peers) {
        // Median seconds to ns per frame: a median of 0.001 s gives 1e6 / 65536 ≈ 15.26 ns.
        const double ns = vrel::bench::median(p->seconds) * 1e9 / kFrames;
        // Divided by audio outputs, so a stereo plug-in at 15.26 ns per frame shows 7.63 per
        // channel.
        const double perChannel = ns / p->audioOut;
        // Vrel is first in kUris and peers keep that order, so its row sets the reference before
        // the others; when Vrel was not measured, every ratio column shows a dash.
        if (p->uri == kUris[0]) vrelPerChannel = perChannel;
        vrel::bench::appendf(table, "| %s | %d / %d | %.2f | %.2f | ", p->name.c_str(), p->audioIn,
                             p->audioOut, ns, perChannel);
        if (vrelPerChannel > 0.0)
            vrel::bench::appendf(table, "%.2f |\n", perChannel / vrelPerChannel);
        else
            table += "– |\n";
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    const vrel::bench::Figure figure = vrel::bench::takeFigure(argc, argv);
    const bool emulated = vrel::bench::emulated(argc, argv, 2);
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    if (argc > 1) {
        // Vrel's bundle from this build, whatever LV2_PATH holds (a file URI
        // names an absolute path).
        const std::string bundle = std::filesystem::absolute(argv[1]).string() + "/vrel.lv2/";
        LilvNode* b = lilv_new_file_uri(world, nullptr, bundle.c_str());
        lilv_world_load_bundle(world, b);
        lilv_node_free(b);
    }
    static const vrel::bench::TestSignal signal;
    Host host;
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<std::pair<std::string, std::string>> skipped;
    for (const char* uri : kUris) {
        auto peer = std::make_unique<Peer>();
        const std::string why = setUp(world, host, uri, *peer);
        if (why.empty())
            peers.push_back(std::move(peer));
        else
            skipped.emplace_back(uri, why);
    }
    // Pinned where a short trial of the first plug-in (Vrel, where its
    // bundle loaded) runs quickest, as the speed table pins itself.
    vrel::bench::Pinned pinned;
    // With no plug-in measured, nothing is pinned and pinned keeps its default.
    if (!peers.empty()) pinned = vrel::bench::pinToQuickestCpu([&] { peers[0]->time(signal); });
    // An untimed pass per plug-in, so first-run costs stay out of the repeats.
    for (auto& p : peers) p->time(signal);  // warm up
    // Each repeat times every plug-in once in turn, so slow drift on the machine falls on all of
    // them alike rather than on one.
    for (int r = 0; r < kRepeats; ++r)
        for (auto& p : peers) p->seconds.push_back(p->time(signal));

    std::string facts;
    vrel::bench::appendf(
        facts,
        "Block %d, the stereo test signal on every audio input, controls at their defaults; "
        "medians of %d interleaved repeats of %zu frames. Per channel: per frame divided by the "
        "plug-in's audio outputs.",
        kBlock, kRepeats, kFrames);
    // The CPU is reported only when pinning chose one.
    if (pinned.cpu >= 0)
        vrel::bench::appendf(facts, " Pinned to CPU %d (the quickest of %d in a short trial).",
                             pinned.cpu, pinned.tried);
    facts += "\n";
    if (emulated) facts += vrel::bench::emulatedNote();
    for (const auto& [uri, why] : skipped)
        vrel::bench::appendf(facts, "\nNot measured: %s (%s)", uri.c_str(), why.c_str());
    if (!skipped.empty()) facts += "\n";
    const std::string table = peersTable(peers);
    std::printf("\nPeers: LV2 plug-ins in one host. %s\n%s", facts.c_str(), table.c_str());
    const bool written = vrel::bench::writeFigure(figure, table + "\n" + facts);
    // Destroying the peers here deactivates and frees each instance while the world that loaded
    // their plug-ins still exists.
    peers.clear();
    lilv_world_free(world);
    return written ? 0 : 1;
}
