#!/usr/bin/env bash
# Fails when a program of the Windows build imports a DLL that Windows itself does not
# ship (zlib1.dll, libstdc++-6.dll, libwinpthread-1.dll, ...): every library must be
# linked statically. Usage: scripts/check-windows-imports.sh MINGW_BUILD_DIR
set -euo pipefail
dir=$1

# DLLs of Windows 10 and later that the programs may import.
system_dlls="advapi32 bcrypt comctl32 comdlg32 crypt32 d3d11 dwmapi dwrite dxgi gdi32 imm32 kernel32
  msvcrt ncrypt ntdll ole32 oleaut32 opengl32 rpcrt4 secur32 shcore shell32 shlwapi user32 userenv
  uxtheme version winhttp winmm ws2_32"

status=0
count=0
while IFS= read -r -d '' exe; do
  count=$((count + 1))
  while read -r dll; do
    name=$(echo "${dll%.dll}" | tr '[:upper:]' '[:lower:]')
    case " $(echo $system_dlls) " in
      *" $name "*) ;;
      *) case "$name" in api-ms-win-*) ;; *) echo "$exe imports $dll"; status=1 ;; esac ;;
    esac
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$dir" -name '*.exe' -not -path '*/CMakeFiles/*' -print0)

if [ "$count" -eq 0 ]; then
  echo "check-windows-imports: no programs under $dir" >&2
  exit 1
fi
[ "$status" -eq 0 ] && echo "check-windows-imports: $count programs import only Windows' own DLLs"
exit "$status"
