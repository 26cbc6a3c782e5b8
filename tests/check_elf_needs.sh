#!/usr/bin/env bash
# Checks that a Linux plug-in loads on old systems: it asks for no glibc symbol
# version newer than 2.17 (what the oldest distributions still in use have),
# and for no C++ runtime (no libstdc++ or libgcc_s among its libraries, no
# GLIBCXX, CXXABI or GCC version needed). Reads the library's dynamic section
# and version needs with readelf, which reads an ELF file of any machine.
# Usage: check_elf_needs.sh READELF PLUGIN
set -euo pipefail
readelf=$1
plugin=$2
newest_glibc=2.17
status=0

needed=$("$readelf" -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "libraries needed: $(printf '%s ' $needed)"
for lib in $needed; do
    case $lib in
        libstdc++* | libgcc_s* | libc++* | libc++abi*)
            echo "FAIL: needs the C++ runtime library $lib"
            status=1
            ;;
    esac
done

# Version needs, from .gnu.version_r: "0x0010:   Name: GLIBC_2.14  Flags: none  Version: 3".
versions=$("$readelf" -V --wide "$plugin" | sed -n 's/.*Name: \([A-Za-z_]*[0-9][0-9.]*\) .*/\1/p' | sort -Vu)
echo "versions needed: $(printf '%s ' $versions)"
for v in $versions; do
    case $v in
        GLIBC_PRIVATE) ;;
        GLIBC_*)
            number=${v#GLIBC_}
            if [ "$(printf '%s\n%s\n' "$number" "$newest_glibc" | sort -V | tail -n 1)" != "$newest_glibc" ]; then
                echo "FAIL: $v is newer than GLIBC_$newest_glibc"
                status=1
            fi
            ;;
        GLIBCXX_* | CXXABI_* | GCC_*)
            echo "FAIL: $v is a C++ runtime's (libstdc++ or libgcc_s)"
            status=1
            ;;
    esac
done
[ $status -eq 0 ] && echo "ok: nothing newer than GLIBC_$newest_glibc and no C++ runtime needed"
exit $status
