#!/usr/bin/env bash
# check-deliverables.sh <objdump> <lnt.exe> <LNTdx.dll> <32|64>
# Checks what a Windows machine needs of the two deliverables: the PE kind and subsystem, no
# MinGW runtime DLL among the imports, and exactly the five COM server exports of the DLL.
set -uo pipefail
objdump=$1; exe=$2; dll=$3; bits=$4
fail=0
bad() { echo "FAIL: $*"; fail=1; }
case "$bits" in
  32) magic=010b; fmt=pei-i386 ;;
  64) magic=020b; fmt=pei-x86-64 ;;
  *) echo "bits must be 32 or 64" >&2; exit 2 ;;
esac

check_pe() {  # file, expected subsystem number, is_dll
  local f=$1 sub=$2 is_dll=$3 p
  p=$("$objdump" -p "$f") || { bad "$f: objdump failed"; return; }
  grep -q "file format $fmt" <<<"$p" || bad "$f: not $fmt"
  grep -Eq "^Magic[[:space:]]+$magic" <<<"$p" || bad "$f: optional header magic is not $magic"
  grep -Eq "^Subsystem[[:space:]]+0*$sub[[:space:]]" <<<"$p" || bad "$f: subsystem is not $sub"
  local chars; chars=$(awk '/^Characteristics/{print $2; exit}' <<<"$p")
  if [ "$is_dll" = 1 ]; then
    (( chars & 0x2000 )) || bad "$f: not marked as a DLL"
  else
    (( chars & 0x2000 )) && bad "$f: marked as a DLL"
  fi
  local imports; imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$p")
  if grep -Ei '^(libgcc_s|libstdc\+\+|libwinpthread)' <<<"$imports"; then
    bad "$f imports a MinGW runtime DLL"
  fi
  echo "$(basename "$f"): imports $(tr '\n' ' ' <<<"$imports")"
}

check_pe "$exe" 2 0   # 2 = Windows GUI
check_pe "$dll" 2 1

exports=$("$objdump" -p "$dll" | awk '/^\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^[[:space:]]*\[/{print $NF; next} on{on=0}' | sort)
want=$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllMain DllRegisterServer DllUnregisterServer)
if [ "$exports" != "$want" ]; then
  bad "$(basename "$dll") exports:"; echo "$exports" | sed 's/^/    /'
else
  echo "$(basename "$dll"): exports $(tr '\n' ' ' <<<"$exports")"
fi
[ $fail -eq 0 ] && echo "deliverables ($bits-bit): OK"
exit $fail
