#!/usr/bin/env bash
# Fails when an installed plumo header includes anything a game does not have: every include must
# name an installed file, a Taichi or GLM header, or a standard header.
set -euo pipefail
include_root="$1/include"
status=0
while IFS= read -r header; do
  dir="$(dirname "$header")"
  while IFS= read -r line; do
    name="$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")"
    if [ -f "$include_root/$name" ] || { [[ "$line" == *\"* ]] && [ -f "$dir/$name" ]; }; then
      continue
    fi
    if [[ "$line" == *\<* && "$name" =~ ^(taichi|glm)/ ]]; then continue; fi
    if [[ "$line" == *\<* && "$name" =~ ^[a-z_0-9]+(\.h)?$ ]]; then continue; fi
    echo "${header#"$include_root"/} includes $name, which is not installed" >&2
    status=1
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$header" || true)
done < <(find "$include_root/plumo" -type f)
exit "$status"
