#!/usr/bin/env bash
# The same surveys as files and on the test server, every korvel-batch
# command run on both: exit status, what it prints and the files it writes
# must be the same, and so must the survey's tables afterwards (the server
# survey copied back to a file). Prints each difference; exit 77 without a
# server.
#   $1 korvel-batch  $2 gen_ipr_dump (may be empty)  $3 the import tests' data
#   $4 the real receiver files  $5 the Jet files  [$6 a fixture name: only that one]
set -u
batch="$1"
gen="$2"
data="$3"
receivers="$4"
jet="$5"
only="${6:-}"
if [ -z "${KORVEL_TEST_PG_URL:-}" ]; then
  echo "No test server: KORVEL_TEST_PG_URL is not set (scripts/test.sh starts one); the sweep is skipped"
  exit 77
fi
d="$(mktemp -d)"
tag="parity$$"
sql() { psql -q -X "$KORVEL_TEST_PG_URL" -c "$1" >/dev/null 2>&1; }
finish() {
  for s in $(psql -X -At "$KORVEL_TEST_PG_URL" -c "SELECT nspname FROM pg_namespace WHERE nspname LIKE '${tag}%'" 2>/dev/null); do
    sql "DROP SCHEMA IF EXISTS $s CASCADE"
  done
  [ -n "${KORVEL_PARITY_KEEP:-}" ] && echo "kept: $d" || rm -rf "$d"
}
trap finish EXIT
failed=0
# Today's day number: readings of files that carry no time take the moment
# of their import, which is the run's own.
today=$(( ($(date -u +%s) / 86400) + 25569 ))
differs() {
  echo "DIFFERS: $*"
  failed=1
}

# A survey's tables as text, each table's columns in name order and its rows
# sorted, so that the order in which rows or columns were made does not count.
dump_tables() {
  local t cols
  sqlite3 "$1" "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name" |
    while IFS= read -r t; do
      cols="$(sqlite3 "$1" "SELECT group_concat('\"' || name || '\"', ',') FROM (SELECT name FROM pragma_table_info('$t') ORDER BY name)")"
      echo "== $t: $cols"
      sqlite3 -csv "$1" "SELECT $cols FROM \"$t\" ORDER BY $cols" |
        if [ "$t" = "Processing Details" ]; then sed 's/,[0-9.]*$/,MOMENT/'; else sed "s#\b$today\.[0-9]*#MOMENT#g"; fi
      sqlite3 "$1" "SELECT 'types', $(echo "$cols" | sed 's/\("[^"]*"\)/group_concat(DISTINCT typeof(\1))/g') FROM \"$t\""
    done
}

# What a command printed, with the survey's own name and the run's folder put
# as words, and the moments and durations of the run taken out.
normal() {
  sed -e "s#$3#SURVEY#g" -e "s#$2#SURVEY#g" -e "s#\($tag[a-z0-9_]*\)\.mdb#\1#g" -e "s#$d/[a-z0-9_]*/[fs]/#RUN/#g" \
      -e 's#[0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]#MOMENT#g' \
      -e "s#$(date +%Y-%m-%d),[0-9][0-9]-[0-9][0-9]-[0-9][0-9]#MOMENT#g" -e "s#\b$today\.[0-9]*#MOMENT#g" \
      -e 's#[0-9][0-9]*\(\.[0-9]*\)\{0,1\} \(s\|ms\|seconds\)\b#TIME#g' "$1"
}

# run FIXTURE LABEL ARGS...: the command on the survey file and on the server
# survey. @DB@ is the survey, @OUT@ a folder of the command's own, @NEW@ a
# second survey and @ARCHIVE@ the archive the fixture wrote first.
run() {
  local fx="$1" label="$2"
  shift 2
  local e db new rc=()
  for e in f s; do
    if [ $e = f ]; then db="$d/$fx/f/${tag}_$fx.mdb"; new="$d/$fx/f/${tag}_${fx}_new.mdb"
    else db="$KORVEL_TEST_PG_URL&survey=${tag}_$fx"; new="$KORVEL_TEST_PG_URL&survey=${tag}_${fx}_new"; fi
    local out="$d/$fx/$e/$label"
    mkdir -p "$out"
    local args=() a
    for a in "$@"; do
      a="${a//@DB@/"$db"}"; a="${a//@NEW@/"$new"}"; a="${a//@OUT@/"$out"}"; a="${a//@ARCHIVE@/"$d/$fx/archive.ipa"}"
      args+=("$a")
    done
    "$batch" "${args[@]}" >"$out.stdout" 2>"$out.stderr" </dev/null
    rc+=($?)
  done
  local f="$d/$fx/f/$label" s="$d/$fx/s/$label"
  local fdb="$d/$fx/f/${tag}_$fx.mdb" sdb="$KORVEL_TEST_PG_URL&survey=${tag}_$fx"
  [ "${rc[0]}" = "${rc[1]}" ] || differs "$fx $label: exit ${rc[0]} on the file, ${rc[1]} on the server"
  local stream
  for stream in stdout stderr; do
    if ! diff <(normal "$f.$stream" "$fdb" "$d/$fx/f/${tag}_${fx}_new.mdb") <(normal "$s.$stream" "$sdb" "${sdb}_new") >"$d/diff" 2>&1; then
      differs "$fx $label: $stream"
      head -20 "$d/diff"
    fi
  done
  local file
  for file in $( (cd "$f" && find . -type f; cd "$s" && find . -type f) | sort -u); do
    if [ ! -f "$f/$file" ] || [ ! -f "$s/$file" ]; then
      differs "$fx $label: $file written on one engine only"
    elif ! diff <(normal "$f/$file" "$fdb" "$d/$fx/f/${tag}_${fx}_new.mdb") <(normal "$s/$file" "$sdb" "${sdb}_new") >"$d/diff" 2>&1; then
      differs "$fx $label: $file"
      head -20 "$d/diff"
    fi
  done
  return "${rc[0]}"
}

# same_tables FIXTURE [new]: the server survey copied back, table by table.
same_tables() {
  local fx="$1" which="${2:-s}" file url
  if [ "$which" = new ]; then file="$d/$fx/f/${tag}_${fx}_new.mdb"; url="$KORVEL_TEST_PG_URL&survey=${tag}_${fx}_new"
  else file="$d/$fx/f/${tag}_$fx.mdb"; url="$KORVEL_TEST_PG_URL&survey=${tag}_$fx"; fi
  [ -f "$file" ] || return 0
  rm -f "$d/$fx/back.mdb"
  if ! "$batch" -q --copy-to="$d/$fx/back.mdb" "$url" >"$d/$fx/back.out" 2>&1; then
    differs "$fx: the server survey ($which) could not be copied back"
    head -5 "$d/$fx/back.out"
    return
  fi
  if ! diff <(dump_tables "$file") <(dump_tables "$d/$fx/back.mdb") >"$d/diff"; then
    differs "$fx: the survey's tables ($which)"
    head -30 "$d/diff"
  fi
}

# The first survey line of the file survey.
first_line() { sqlite3 "$d/$1/f/${tag}_$1.mdb" "SELECT SurveyLine FROM [Line List Table] ORDER BY ID LIMIT 1" 2>/dev/null; }

# Every command of korvel-batch on a survey that exists on both engines.
sweep() {
  local fx="$1" refile="$2" line
  line="$(first_line "$fx")"
  printf 'LINE %s\n1 2 100 4\n3 4 150 5\n' "${line:-100}" >"$d/$fx/points.xyz"
  run "$fx" statistics --statistics=ALL @DB@
  run "$fx" statistics_default --statistics @DB@
  [ -n "$line" ] && run "$fx" statistics_line --statistics=ALL "--lines=$line" @DB@
  run "$fx" list_lines -q --list-lines @DB@
  run "$fx" thresholds -t "$data/../../database/data/older_layout.udt" @DB@
  run "$fx" statistics_masked --statistics=ApparentResistivity,Mx @DB@
  run "$fx" decay --decay @DB@
  run "$fx" reciprocal --reciprocal @DB@
  if [ -n "$refile" ]; then
    run "$fx" duplicates_skip --append --accept-warnings --duplicates=skip @DB@ "$refile"
    run "$fx" duplicates_replace --append --accept-warnings --duplicates=replace @DB@ "$refile"
  fi
  run "$fx" locations --import-locations="$d/$fx/points.xyz" --transform=local-to-map @DB@
  run "$fx" bad_locations --bad-locations @DB@
  run "$fx" xyz --export=xyz:@OUT@/ @DB@
  [ -n "$line" ] && run "$fx" xyz_line --export=xyz:@OUT@/l.xyz "--lines=$line" @DB@
  run "$fx" xyz_variables --export=xyz:@OUT@/ --variables=RES,CHG:Median --value=Maximum @DB@
  run "$fx" geosoft --export=geosoft:@OUT@/g.dat @DB@
  run "$fx" geosoft_all --export=geosoft:@OUT@/g.dat --geosoft-format=dat-all @DB@
  run "$fx" geosoft_section --export=geosoft:@OUT@/ --geosoft-format=section @DB@
  run "$fx" ubc --export=ubc:@OUT@/ @DB@
  run "$fx" ubc_gif --export=ubc:@OUT@/ --ubc-layout=gif --uncertainty=repeats:5:1 @DB@
  run "$fx" zonge --export=zonge:@OUT@/ @DB@
  run "$fx" unified --export=unified:@OUT@/ @DB@
  [ -n "$line" ] && run "$fx" unified_line --export=unified:@OUT@/u.ohm "--lines=$line" @DB@
  run "$fx" unified_reciprocal --export=unified:@OUT@/ --error-model=reciprocal --ip-error=decay @DB@
  run "$fx" res2dinv --export=res2dinv:@OUT@/ @DB@
  run "$fx" archive --export=archive:@OUT@/a.ipa @DB@
  [ -n "$line" ] && run "$fx" archive_line --export=archive:@OUT@/a.ipa "--lines=$line" @DB@
  same_tables "$fx"
  # A survey made again from the file survey's archive, on each engine.
  cp "$d/$fx/f/archive/a.ipa" "$d/$fx/archive.ipa" 2>/dev/null || return 0
  run "$fx" from_archive -q --create-from-archive=@ARCHIVE@ @NEW@ --statistics=ALL
  same_tables "$fx" new
}

# fixture NAME REFILE MAKE-ARGS...: the survey made on both engines by one
# korvel-batch command, then swept. REFILE is a file imported again.
fixture() {
  local fx="$1" refile="$2"
  shift 2
  [ -n "$only" ] && [ "$only" != "$fx" ] && return 0
  mkdir -p "$d/$fx/f" "$d/$fx/s"
  run "$fx" make "$@" || { same_tables "$fx"; return 0; }
  sweep "$fx" "$refile"
}

hdr="$data/survey_dd.iph"
fixture ipr "$data/dd_two_lines.dmp" -q -c "$hdr" @DB@ "$data/dd_two_lines.dmp"
fixture ipr_grad "" -q -c "$hdr" -a "Gradient Array" --accept-warnings @DB@ "$data/grad.dmp"
if [ -n "$gen" ] && [ -x "$gen" ]; then
  "$gen" "$d/generated.dmp" 20000 >/dev/null
  fixture ipr_generated "" -q -c "$hdr" @DB@ "$d/generated.dmp"
fi
fixture gdp "$data/dd_td.raw" -q --convention=centre -c "$data/survey_gdp_td.iph" @DB@ "$data/dd_td.raw" "$data/dd_td_skip.raw"
printf 'KORVEL GEOSOFT COLUMN DEFINITIONS\nRES,2,SelfPotential\n' >"$d/columns.gdf"
fixture geosoft "$data/own_dd.dat" -q -c "$hdr" --geosoft-columns="$d/columns.gdf" @DB@ "$data/own_dd.dat"
fixture syscal "$receivers/syscal_reciprocal.bin" -q --new=@DB@ "$receivers/syscal_normal.bin"
[ -z "$only" ] || [ "$only" = syscal ] &&
  run syscal reciprocal_pairs --reciprocal @DB@ "$receivers/syscal_reciprocal.bin" --append --reversed-cable &&
  run syscal unified_pairs --export=unified:@OUT@/p.ohm --error-model=reciprocal @DB@ && same_tables syscal
for f in syscal_normal.txt syscal_dc.bin syscal_old_dialect.csv abem_ls_ip_gradient.txt abem_ls_3d_dc.txt \
         das1_td_2000ms.Data sting_pole_dipole_3d.stg; do
  n="$(echo "${f%%.*}" | tr -c 'a-z0-9_\n' '_')"
  fixture "$n" "$receivers/$f" -q --new=@DB@ "$receivers/$f"
done

# A converted Jet database: onto the server and back, exactly.
if [ -z "$only" ] || [ "$only" = jet ]; then
  mkdir -p "$d/jet/f" "$d/jet/s"
  "$batch" -q --convert="$jet/DateTestDatabase.mdb" "$d/jet/f/${tag}_jet.mdb" --keep >/dev/null 2>&1
  if [ -f "$d/jet/f/${tag}_jet.mdb" ]; then
    "$batch" -q --copy-to="$KORVEL_TEST_PG_URL&survey=${tag}_jet" "$d/jet/f/${tag}_jet.mdb" >"$d/jet/copy.out" 2>&1 ||
      { differs "jet: the converted file could not be copied onto the server"; head -5 "$d/jet/copy.out"; }
    same_tables jet
    run jet statistics --statistics=ALL @DB@
  else
    differs "jet: the Jet file was not converted"
  fi
fi

[ $failed = 0 ] && echo "every command the same on both engines"
exit $failed
