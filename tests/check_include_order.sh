#!/usr/bin/env bash
# Fails when an include runs against the subsystems' order:
#   shell <- database <- processing <- import <- (qc, output, locations) <- app
# A file may include its own subsystem and those below it; subsystems that
# stand side by side do not include each other. A ui folder follows its
# subsystem, and a core file includes no ui header. src/app and the batch
# program (src/korvel_batch.cpp) stand at the top.
set -euo pipefail
src="${1:?usage: check_include_order.sh <src folder>}"

level() {
  case "$1" in
    shell) echo 0 ;;
    database) echo 1 ;;
    processing) echo 2 ;;
    import) echo 3 ;;
    qc|output|locations) echo 4 ;;
    app) echo 5 ;;
    *) echo "" ;;
  esac
}

status=0
while IFS= read -r file; do
  rel="${file#"$src"/}"
  case "$rel" in
    */*) from="${rel%%/*}" ;;
    *) from=app ;;  # files at the top of src/ (the batch program)
  esac
  from_level=$(level "$from")
  [ -n "$from_level" ] || continue
  core=1
  case "$rel" in */ui/*|app/*|korvel_batch.cpp) core=0 ;; esac

  while IFS= read -r line; do
    number="${line%%:*}"
    target=$(sed -E 's/^[^"]*"([^"]+)".*$/\1/' <<<"${line#*:}")
    case "$target" in */*) ;; *) continue ;; esac
    to="${target%%/*}"
    to_level=$(level "$to")
    [ -n "$to_level" ] || continue
    why=""
    if [ "$to_level" -gt "$from_level" ]; then
      why="$from includes the higher $to"
    elif [ "$to_level" -eq "$from_level" ] && [ "$to" != "$from" ]; then
      why="$from includes $to, which stands beside it"
    elif [ "$core" -eq 1 ] && [[ "$target" == */ui/* ]]; then
      why="a core file includes a form"
    fi
    if [ -n "$why" ]; then
      echo "$rel:$number: #include \"$target\": $why"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) | sort)

if [ "$status" -ne 0 ]; then
  echo "Includes against the order shell <- database <- processing <- import <- (qc, output, locations) <- app."
  exit 1
fi
echo "Every include follows the subsystems' order."
