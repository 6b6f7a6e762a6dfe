#!/usr/bin/env bash
# Static checks of the universal Pleatwise.plugin, which cannot run here: what a Mac's
# loader reads from the executable, checked with the LLVM tools, and the bundle around it.
#   check_bundle.sh SETTINGS CHECK
# SETTINGS is the file the build writes with the tools' and the bundle's paths. CHECK is
# one of: slices exports imports build-version code-signature pipl layout same-as-gnustep
# dist. Exits 77 (skipped) when there is nothing to compare with.
set -euo pipefail

# shellcheck source=/dev/null
source "$1"
check=$2
exe=$BUNDLE/Contents/MacOS/Pleatwise
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
  echo "FAIL: $*"
  status=1
}

slice() {  # arch -> a thin copy of that slice
  [ -f "$work/$1" ] || "$LIPO" "$exe" -thin "$1" -output "$work/$1"
  echo "$work/$1"
}

u32() {  # file offset -> the big-endian 32-bit value there
  local b
  b=$(od -An -tu1 -v -j "$2" -N 4 "$1")
  read -r b0 b1 b2 b3 <<<"$b"
  echo $(((b0 << 24) | (b1 << 16) | (b2 << 8) | b3))
}

u8() { od -An -tu1 -v -j "$2" -N 1 "$1" | tr -d ' '; }

# The stubs as lines "arch symbol install-name": every symbol each of the seven libraries
# provides for each processor (an Objective-C class is its class and metaclass object).
provided() {
  local f
  while IFS= read -r f; do
    awk '
      function flush() { if (list != "") { emit(list, kind); list = "" } }
      function emit(text, what,    n, i, items, t) {
        gsub(/[\[\],]/, " ", text)
        n = split(text, items, " ")
        for (i = 1; i <= n; ++i)
          for (t in targets) {
            if (what == "objc-classes") {
              print targets[t], "_OBJC_CLASS_$_" items[i], install
              print targets[t], "_OBJC_METACLASS_$_" items[i], install
            } else {
              print targets[t], items[i], install
            }
          }
      }
      /^install-name:/ { install = $2; gsub(/\047/, "", install) }
      /^ *- targets:/ {
        flush(); delete targets
        line = $0; sub(/.*\[/, "", line); sub(/\].*/, "", line); gsub(/,/, " ", line)
        n = split(line, names, " ")
        for (i = 1; i <= n; ++i) { a = names[i]; sub(/-macos$/, "", a); targets[i] = a }
        next
      }
      /^ *(symbols|objc-classes):/ {
        flush(); kind = $1; sub(/:$/, "", kind)
        line = $0; sub(/^[^:]*:/, "", line); list = line
        if (line ~ /\]/) flush()
        next
      }
      list != "" { list = list " " $0; if ($0 ~ /\]/) flush() }
    ' "$f"
  done < <(find "$SYSROOT" -name '*.tbd' | sort)
}

short_name() {  # install name -> the library name the tools print: libSystem, Foundation
  local base=${1##*/}
  echo "${base%%.*}"
}

case $check in
slices)
  # A universal file of exactly the two processors, each slice a loadable bundle that
  # binds by library (two-level), not by a flat search.
  "$LIPO" "$exe" -info | grep -q "^Architectures in the fat file" || fail "not a universal file"
  archs=$("$LIPO" -archs "$exe" | tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' ')
  [ "$archs" = "arm64 x86_64 " ] || fail "slices are '$archs', want arm64 and x86_64"
  for arch in arm64 x86_64; do
    read -r magic cpu _ _ filetype _ _ flags < <("$OBJDUMP" --macho --private-header "$(slice $arch)" | tail -1)
    want_cpu=$([ $arch = arm64 ] && echo ARM64 || echo X86_64)
    [ "$magic $cpu $filetype" = "MH_MAGIC_64 $want_cpu BUNDLE" ] ||
      fail "$arch: header says $magic $cpu $filetype, want MH_MAGIC_64 $want_cpu BUNDLE"
    case " $flags " in *" TWOLEVEL "*) ;; *) fail "$arch: not two-level ($flags)" ;; esac
    case " $flags " in *" FORCE_FLAT "*) fail "$arch: forced flat namespace" ;; esac
  done
  # Nothing names a folder of this machine (debug maps would name the object files).
  for dir in "$SOURCE_DIR" "$BINARY_DIR"; do
    if grep -qaF "$dir" "$exe"; then fail "the executable names $dir"; fi
  done
  ;;

exports)
  # What the loader can find in each slice: _EffectMain, nothing else of ours.
  for arch in arm64 x86_64; do
    s=$(slice $arch)
    trie=$("$OBJDUMP" --macho --exports-trie "$s" | awk '/^0x/ {print $2}' | tr '\n' ' ')
    [ "$trie" = "_EffectMain " ] || fail "$arch: export trie holds '$trie'"
    global=$("$NM" --extern-only --defined-only "$s" | awk '{print $3}' | tr '\n' ' ')
    [ "$global" = "_EffectMain " ] || fail "$arch: external symbols '$global'"
  done
  ;;

imports)
  provided >"$work/provided"
  # A symbol two libraries claim would bind to whichever the linker met first.
  dups=$(awk '{print $1, $2}' "$work/provided" | sort | uniq -d)
  [ -z "$dups" ] || fail "provided by more than one stub: $dups"
  libraries=$(awk '{print $3}' "$work/provided" | sort -u)
  [ "$(echo "$libraries" | wc -l)" -eq 7 ] || fail "want seven stubbed libraries, have: $libraries"
  : >"$work/used"
  for arch in arm64 x86_64; do
    s=$(slice $arch)
    # Every load command names one of the seven, and each of them is loaded.
    "$OBJDUMP" --macho --dylibs-used "$s" | tail -n +2 | awk '{print $1}' | sort >"$work/loaded.$arch"
    [ "$(cat "$work/loaded.$arch")" = "$libraries" ] ||
      fail "$arch: loads $(tr '\n' ' ' <"$work/loaded.$arch"), want the seven stubbed libraries"
    for cmd in LC_LOAD_WEAK_DYLIB LC_REEXPORT_DYLIB LC_LOAD_UPWARD_DYLIB LC_LAZY_LOAD_DYLIB LC_RPATH; do
      if "$OBJDUMP" --macho --private-headers "$s" | grep -qw "cmd $cmd"; then fail "$arch: has $cmd"; fi
    done
    # Every undefined symbol is provided by a stub for this processor...
    "$NM" --undefined-only "$s" | awk '{print $NF}' | sort -u >"$work/undefined.$arch"
    awk -v arch=$arch '$1 == arch {print $2, $3}' "$work/provided" | sort >"$work/provided.$arch"
    while read -r sym; do
      lib=$(awk -v s="$sym" '$1 == s {print $2}' "$work/provided.$arch")
      if [ -z "$lib" ]; then
        fail "$arch: $sym is provided by none of the stubs"
        continue
      fi
      echo "$arch $sym" >>"$work/used"
      echo "$sym $(short_name "$lib")" >>"$work/expected-binds.$arch"
    done <"$work/undefined.$arch"
    # ...and bound to that library by name. Weak binds are looked up in every image.
    "$OBJDUMP" --macho --bind --lazy-bind --weak-bind "$s" >"$work/binds.$arch"
    weak=$(sed -n '/^Weak bind table:/,$p' "$work/binds.$arch" | tail -n +3)
    [ -z "$weak" ] || fail "$arch: weak binds: $weak"
    sed -n '/^Bind table:/,/^Weak bind table:/p' "$work/binds.$arch" |
      awk '/^__/ {print $NF, $(NF-1)}' | sort -u >"$work/binds-seen.$arch"
    sort -u "$work/expected-binds.$arch" >"$work/binds-want.$arch"
    if ! diff "$work/binds-want.$arch" "$work/binds-seen.$arch" >"$work/diff"; then
      fail "$arch: binds (symbol library) differ from the stubs: $(cat "$work/diff")"
    fi
  done
  # Each stub lists exactly what is used: nothing for a processor that does not need it.
  # (A listed class provides its metaclass too, which only a subclass would use.)
  awk '$2 !~ /^_OBJC_METACLASS_/ {print $1, $2}' "$work/provided" | sort >"$work/listed"
  sort -u "$work/used" >"$work/used.sorted"
  unused=$(comm -23 "$work/listed" "$work/used.sorted")
  [ -z "$unused" ] || fail "listed in a stub but not used: $unused"
  ;;

build-version)
  # The minimum system of each slice, as the loader reads it.
  for arch in arm64 x86_64; do
    want=$([ $arch = arm64 ] && echo 11.0 || echo 10.15)
    headers=$("$OBJDUMP" --macho --private-headers "$(slice $arch)")
    [ "$(grep -c "cmd LC_BUILD_VERSION" <<<"$headers")" -eq 1 ] || fail "$arch: want one LC_BUILD_VERSION"
    if grep -q "cmd LC_VERSION_MIN_MACOSX" <<<"$headers"; then fail "$arch: has LC_VERSION_MIN_MACOSX"; fi
    block=$(grep -A6 "cmd LC_BUILD_VERSION" <<<"$headers")
    platform=$(awk '$1 == "platform" {print $2}' <<<"$block")
    minos=$(awk '$1 == "minos" {print $2}' <<<"$block")
    [ "$platform $minos" = "macos $want" ] || fail "$arch: platform $platform minos $minos, want macos $want"
  done
  plist_min=$(grep -A1 "<key>LSMinimumSystemVersion</key>" "$BUNDLE/Contents/Info.plist" | sed -n 's:.*<string>\(.*\)</string>.*:\1:p')
  [ "$plist_min" = "10.15" ] || fail "Info.plist's LSMinimumSystemVersion is '$plist_min', want 10.15"
  ;;

code-signature)
  # Each slice ends in an ad-hoc signature whose page hashes match the slice's bytes: a
  # signature that a later change to the file invalidated would be refused on the Mac.
  for arch in arm64 x86_64; do
    s=$(slice $arch)
    block=$("$OBJDUMP" --macho --private-headers "$s" | grep -A3 "cmd LC_CODE_SIGNATURE" || true)
    if [ -z "$block" ]; then
      fail "$arch: no LC_CODE_SIGNATURE"
      continue
    fi
    dataoff=$(awk '$1 == "dataoff" {print $2}' <<<"$block")
    datasize=$(awk '$1 == "datasize" {print $2}' <<<"$block")
    size=$(stat -c %s "$s")
    [ $((dataoff + datasize)) -eq "$size" ] || fail "$arch: signature does not end the file"
    [ "$(u32 "$s" "$dataoff")" -eq $((0xfade0cc0)) ] || fail "$arch: no embedded signature blob"
    count=$(u32 "$s" $((dataoff + 8)))
    cd=""
    for ((i = 0; i < count; ++i)); do
      if [ "$(u32 "$s" $((dataoff + 12 + 8 * i)))" -eq 0 ]; then cd=$((dataoff + $(u32 "$s" $((dataoff + 16 + 8 * i))))); fi
    done
    if [ -z "$cd" ] || [ "$(u32 "$s" "$cd")" -ne $((0xfade0c02)) ]; then
      fail "$arch: no code directory"
      continue
    fi
    flags=$(u32 "$s" $((cd + 12)))
    ((flags & 0x2)) || fail "$arch: code directory is not ad hoc (flags $flags)"
    hash_offset=$(u32 "$s" $((cd + 16)))
    slots=$(u32 "$s" $((cd + 28)))
    limit=$(u32 "$s" $((cd + 32)))
    hash_size=$(u8 "$s" $((cd + 36)))
    hash_type=$(u8 "$s" $((cd + 37)))
    page=$((1 << $(u8 "$s" $((cd + 39)))))
    [ "$hash_type $hash_size" = "2 32" ] || fail "$arch: hash type $hash_type size $hash_size, want SHA-256"
    [ "$limit" -eq "$dataoff" ] || fail "$arch: signed $limit bytes, the code is $dataoff"
    [ "$slots" -eq $(((limit + page - 1) / page)) ] || fail "$arch: $slots page hashes for $limit bytes"
    bad=0
    for ((i = 0; i < slots; ++i)); do
      len=$((limit - i * page < page ? limit - i * page : page))
      have=$(head -c $((i * page + len)) "$s" | tail -c "$len" | sha256sum | cut -c1-64)
      want=$(od -An -tx1 -v -j $((cd + hash_offset + 32 * i)) -N 32 "$s" | tr -d ' \n')
      [ "$have" = "$want" ] || bad=$((bad + 1))
    done
    if [ "$bad" -eq 0 ]; then
      echo "$arch: $slots pages of $page bytes, all hashes match"
    else
      fail "$arch: $bad of $slots page hashes do not match"
    fi
  done
  ;;

pipl)
  # The bundle's PiPL names EffectMain for both processors, under mi64 and ma64.
  rsrc=$BUNDLE/Contents/Resources/Pleatwise.rsrc
  list=$(($(u32 "$rsrc" 0) + 4))
  count=$(u32 "$rsrc" $((list + 4)))
  at=$((list + 8))
  entries=""
  for ((i = 0; i < count; ++i)); do
    key=$(dd if="$rsrc" bs=1 skip=$((at + 4)) count=4 2>/dev/null)
    length=$(u32 "$rsrc" $((at + 12)))
    case $key in
    mi64 | ma64 | 8664)
      n=$(u8 "$rsrc" $((at + 16)))
      entries+="$key=$(dd if="$rsrc" bs=1 skip=$((at + 17)) count="$n" 2>/dev/null) "
      ;;
    esac
    at=$((at + 16 + (length + 3) / 4 * 4))
  done
  [ "$entries" = "mi64=EffectMain ma64=EffectMain " ] || fail "entry points: '$entries'"
  ;;

layout)
  # The bundle's files, and the Info.plist that names its executable and identifier.
  (cd "$BUNDLE" && find . -type f | sed 's:^\./::' | sort) >"$work/files"
  for f in Contents/Info.plist Contents/PkgInfo Contents/MacOS/Pleatwise Contents/Resources/Pleatwise.rsrc \
    Contents/Resources/paper.jpg; do
    grep -qx "$f" "$work/files" || fail "missing $f"
  done
  [ "$(grep -c '^Contents/Resources/RectSequence/' "$work/files")" -eq 16 ] || fail "want 16 pictures in RectSequence"
  [ "$(grep -c '^Contents/Resources/RectSequence-2/' "$work/files")" -eq 28 ] || fail "want 28 pictures in RectSequence-2"
  [ "$(wc -l <"$work/files")" -eq 49 ] || fail "want 49 files, have $(wc -l <"$work/files")"
  value() { grep -A1 "<key>$1</key>" "$BUNDLE/Contents/Info.plist" | sed -n 's:.*<string>\(.*\)</string>.*:\1:p'; }
  [ "$(value CFBundleExecutable)" = "Pleatwise" ] || fail "CFBundleExecutable is '$(value CFBundleExecutable)'"
  [ "$(value CFBundleIdentifier)" = "$IDENTIFIER" ] || fail "CFBundleIdentifier is '$(value CFBundleIdentifier)'"
  [ -x "$exe" ] || fail "the executable is not executable"
  ;;

same-as-gnustep)
  # The same files as the bundle of the GNUstep build, and the same Info.plist, PkgInfo
  # and PiPL: both are written by the same rules from the same description. (The pictures
  # come from the same rule too; their bytes follow the generator of each build's own
  # checkout, so a GNUstep build of another revision may hold other ones.)
  if [ ! -d "$GNUSTEP_BUNDLE/Contents" ]; then
    echo "no GNUstep bundle at $GNUSTEP_BUNDLE; build the macos preset first"
    exit 77
  fi
  (cd "$BUNDLE" && find . -type f | sort) >"$work/ours"
  (cd "$GNUSTEP_BUNDLE" && find . -type f | sort) >"$work/theirs"
  diff "$work/theirs" "$work/ours" >"$work/diff" || fail "file sets differ: $(cat "$work/diff")"
  for f in Contents/Info.plist Contents/PkgInfo Contents/Resources/Pleatwise.rsrc; do
    cmp -s "$BUNDLE/$f" "$GNUSTEP_BUNDLE/$f" || fail "$f differs"
  done
  ;;

dist)
  # The archive holds the bundle as built, the executable still executable, and beside
  # it the note on installing and signing.
  [ -f "$ARCHIVE" ] || fail "no $ARCHIVE"
  unpacked=$work/unpacked
  mkdir "$unpacked"
  (cd "$unpacked" && "$CMAKE" -E tar xf "$ARCHIVE")
  [ "$(cd "$unpacked" && find . -mindepth 1 -maxdepth 1 | sort | tr '\n' ' ')" = "./INSTALL.txt ./Pleatwise.plugin " ] ||
    fail "archive holds more or less than the bundle and its note"
  (cd "$BUNDLE/.." && find Pleatwise.plugin -type f | sort) >"$work/built"
  (cd "$unpacked" && find Pleatwise.plugin -type f | sort) >"$work/packed"
  diff "$work/built" "$work/packed" >"$work/diff" || fail "archive's files differ: $(cat "$work/diff")"
  cmp -s "$exe" "$unpacked/Pleatwise.plugin/Contents/MacOS/Pleatwise" || fail "archive's executable differs"
  [ -x "$unpacked/Pleatwise.plugin/Contents/MacOS/Pleatwise" ] || fail "archive's executable lost its mode"
  grep -q "codesign --force --options runtime" "$unpacked/INSTALL.txt" || fail "no signing note beside the bundle"
  ;;

*)
  echo "unknown check $check"
  exit 2
  ;;
esac

[ $status -eq 0 ] && echo "ok: $check"
exit $status
