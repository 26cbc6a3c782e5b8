#!/bin/bash
# The layering of the source tree: every `#include "..."` in a layer's folder
# names a file of that layer or of one it may use, from the repository root.
#
#   math/    nothing but itself (Vrel's own math)
#   engine/  math/ (the format-neutral engine)
#   vst2/    engine/, math/ (the VST 2 plug-in)
#   lv2/     engine/, math/
#   web/     engine/, math/
#   tools/   vst2/aeffect.h and vst2/can_do.h only: the tools play host, so
#            they see the interface (its record and capability words), never
#            the engine or the plug-in's classes; and engine/parameter_units.h,
#            so that vrel converts Hz, dB/s and dB as the LV2 plug-in does, and
#            engine/oversampler.h, so that it oversamples with the same bits
#
# tests/ and bench/ may include anything. Usage: check_layers.sh <root>;
# prints each include the layout forbids and exits 1 if there is any.
set -euo pipefail
root=${1:?usage: check_layers.sh <repository root>}
cd "$root"

allowed() {  # allowed <layer> <included path>
    local layer=$1 path=$2
    case $layer in
    math) [[ $path == math/* ]] ;;
    engine) [[ $path == engine/* || $path == math/* ]] ;;
    vst2) [[ $path == vst2/* || $path == engine/* || $path == math/* ]] ;;
    lv2 | web) [[ $path == $layer/* || $path == engine/* || $path == math/* ]] ;;
    tools) [[ $path == tools/* || $path == vst2/aeffect.h || $path == vst2/can_do.h ||
        $path == engine/parameter_units.h || $path == engine/oversampler.h ]] ;;
    *) return 1 ;;
    esac
}

status=0
checked=0
for layer in math engine vst2 lv2 web tools; do
    [[ -d $layer ]] || continue
    while IFS= read -r -d '' file; do
        checked=$((checked + 1))
        while IFS= read -r path; do
            if ! allowed "$layer" "$path"; then
                echo "$file includes $path: $layer/ may not include it"
                status=1
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(find "$layer" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.in' \) -print0)
done
if ((checked == 0)); then
    echo "no source files under $root: nothing checked"
    exit 1
fi
exit $status
