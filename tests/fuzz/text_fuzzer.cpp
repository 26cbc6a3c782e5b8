// libFuzzer target: the dispatcher's text requests and the value-to-text
// conversions with arbitrary floats, indices and sample rates. Every buffer
// is a heap block of exactly the size the request may fill, so the address
// sanitizer stops any write past it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "vst2/effect_base.h"
#include "vst2/entry.h"

namespace {

constexpr std::size_t kNameBuffer = 32;  // program names need 32 bytes
constexpr VstInt32 kTextOpcodes[] = {
    effSetProgramName,   effGetProgramName,   effGetParamLabel,         effGetParamDisplay,
    effGetParamName,     effGetEffectName,    effGetErrorText,          effGetVendorString,
    effGetProductString, effString2Parameter, effGetProgramNameIndexed, effCanDo};

VstIntPtr VREL_CALLBACK host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Texts of the conversions end within their 9 bytes.
void checkDisplay(const char* text) {
    if (!std::memchr(text, '\0', kDisplayTextSize)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    AEffect* effect = pluginEntry(&host);
    auto* object = EffectBase::fromRecord(effect);

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: {  // a text request with any index
                const VstInt32 opcode = in.PickValueInArray(kTextOpcodes);
                const auto index = in.ConsumeIntegral<VstInt32>();
                const auto value = in.ConsumeIntegral<VstIntPtr>();
                auto text = std::make_unique<char[]>(kNameBuffer);
                const std::string content = in.ConsumeRandomLengthString(kNameBuffer - 1);
                std::memcpy(text.get(), content.c_str(), content.size() + 1);
                effect->dispatcher(effect, opcode, index, value,
                                   in.ConsumeBool() ? text.get() : nullptr,
                                   in.ConsumeFloatingPoint<float>());
                if (!std::memchr(text.get(), '\0', kNameBuffer)) __builtin_trap();
                break;
            }
            case 1: {  // any value on any parameter, then its display
                const auto index = in.ConsumeIntegral<VstInt32>();
                const float value = in.ConsumeFloatingPoint<float>();
                effect->setParameter(effect, index, value);
                (void)effect->getParameter(effect, index);
                auto text = std::make_unique<char[]>(kDisplayTextSize);
                std::memset(text.get(), 'x', kDisplayTextSize);
                effect->dispatcher(effect, effGetParamDisplay, index & 7, 0, text.get(), 0.0f);
                if ((index & 7) < 5) checkDisplay(text.get());
                break;
            }
            case 2: {  // the conversions, at any sample rate
                object->setSampleRate(in.ConsumeFloatingPoint<float>());
                const float value = in.ConsumeFloatingPoint<float>();
                auto text = std::make_unique<char[]>(kDisplayTextSize);
                switch (in.ConsumeIntegralInRange<int>(0, 4)) {
                    case 0: object->floatToText(value, text.get()); break;
                    case 1: object->dbToText(value, text.get()); break;
                    case 2: object->hzToText(value, text.get()); break;
                    case 3: object->msToText(value, text.get()); break;
                    default: object->longToText(in.ConsumeIntegral<VstInt32>(), text.get()); break;
                }
                checkDisplay(text.get());
                break;
            }
            default: {  // a float given as raw bits, NaN payloads and all
                const auto bits = in.ConsumeIntegral<std::uint32_t>();
                float value;
                std::memcpy(&value, &bits, sizeof value);
                auto text = std::make_unique<char[]>(kDisplayTextSize);
                object->floatToText(value, text.get());
                checkDisplay(text.get());
                object->dbToText(value, text.get());
                checkDisplay(text.get());
                break;
            }
        }
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
