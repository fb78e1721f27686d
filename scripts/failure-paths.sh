#!/usr/bin/env bash
# Runs two builds of ldsub on the same failure paths and compares every byte they leave: standard
# output, standard error (without its timings), the exit status and every file in the working
# directory.  The interactive program and the command-line modes, each on missing, unreadable and
# malformed inputs, usage errors, refusals, a full device and file size limits that cut a report
# at several points.  For a change that must not alter what any run says or leaves:
#   bash scripts/failure-paths.sh OLD_BINARY NEW_BINARY
set -u
OLD="$(realpath "$1")"
NEW="$(realpath "$2")"
EX="$(cd "$(dirname "$0")/../examples" && pwd)"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
fails=0
# A pairs and a summary table for plot, made once by the old build.
tables="$root/tables"
mkdir -p "$tables"
(cd "$tables" && "$OLD" table "$EX/nancycats.gen" -o t --quiet >/dev/null 2>&1)
case_() {  # name fsize-limit-blocks answers args...
  local name="$1" limit="$2" answers="$3"; shift 3
  for which in old new; do
    local bin=$OLD; [ $which = new ] && bin=$NEW
    local d="$root/$which/$name"; mkdir -p "$d/w"
    cp "$EX"/nancycats.txt "$EX"/nancycats.gen "$EX"/example.txt "$d/w/"
    printf 'bad 1\r\nP\r\n2\r\nA    2\r\n1 x\r\n' > "$d/w/badnum.txt"
    printf '1 2\r\nP\r\n2\r\nA    2\r\nB    2\r\n1 2 1 2\r\n1 2\r\n' > "$d/w/short.txt"
    mkdir -p "$d/w/adir"
    cp "$tables"/t.pairs.tsv "$tables"/t.summary.tsv "$d/w/"
    (cd "$d/w" && ulimit -f "$limit" && printf '%b' "$answers" | (exec -a ldsub "$bin" "$@" >"${OUT:-$d/stdout}" 2>"$d/stderr"); echo $? >"$d/rc")
    sed -i -E '/^time: /d; s/ in [0-9]+\.[0-9]+ s$//' "$d/stderr"
    rm -f "$d/w/tempo.lock"
  done
  if ! diff -r "$root/old/$name" "$root/new/$name" >/dev/null; then
    echo "DIFF $name"; diff -r "$root/old/$name" "$root/new/$name" | head -20; fails=$((fails+1))
  else
    echo "same $name: rc $(cat $root/new/$name/rc) $(head -c 100 $root/new/$name/stderr | tr '\n' '|')"
  fi
}
ALL='y\ny\n0.05\ny\ny\n'
# interactive program
case_ i_ok unlimited "${ALL}nancycats.txt\nld\nfr\noh\n"
case_ i_missing unlimited "${ALL}none.txt\nld\nfr\noh\n"
case_ i_dir unlimited "${ALL}adir\nld\nfr\noh\n"
case_ i_badnum unlimited "${ALL}badnum.txt\nld\nfr\noh\n"
case_ i_short unlimited "${ALL}short.txt\nld\nfr\noh\n"
case_ i_efbig8 8 "${ALL}nancycats.txt\nld\nfr\noh\n"
case_ i_efbig40 40 "${ALL}nancycats.txt\nld\nfr\noh\n"
case_ i_efbig200 200 "${ALL}nancycats.txt\nld\nfr\noh\n"
case_ i_efbig_noscratch 30 'n\nn\ny\ny\nnancycats.txt\nfr\noh\n'
case_ i_level_over unlimited 'y\nn\n1e39\nn\nn\nexample.txt\nld\n'
case_ i_level_bad unlimited 'y\nn\nxyz\nn\nn\nexample.txt\nld\n'
case_ i_stdout_full unlimited "${ALL}example.txt\n\nfr\noh\n"
case_ i_noinput unlimited "${ALL}"
case_ i_sameoutput unlimited "${ALL}example.txt\nld\nld\noh\n"
case_ i_nodir unlimited "${ALL}example.txt\nno/such/ld\nfr\noh\n"
case_ i_ohta_nodir unlimited "n\nn\ny\nn\nexample.txt\nno/dir/oh\n"
# command-line modes
case_ m_table_ok unlimited "" table nancycats.gen -o t --threads 2
case_ m_table_missing unlimited "" table none.gen -o t
case_ m_table_dir unlimited "" table adir -o t
case_ m_table_efbig unlimited "" table nancycats.gen -o t --threads 2
case_ m_table_efbig1 1 "" table nancycats.gen -o t --threads 2
case_ m_table_efbig20 20 "" table nancycats.gen -o t --threads 2 --permutations 50
case_ m_table_usage unlimited "" table nancycats.gen --alpha 7
case_ m_table_badpops unlimited "" table nancycats.gen -o t --pops 'nope'
case_ m_table_emptyitem unlimited "" table nancycats.gen -o t --loci 'fca8,,fca23'
case_ m_table_nodir unlimited "" table nancycats.gen -o no/dir/t
case_ m_table_exists unlimited "" table nancycats.gen -o nancycats
case_ m_convert_ok unlimited "" convert nancycats.gen c.txt
case_ m_convert_efbig 4 "" convert nancycats.gen c.txt
case_ m_convert_stdout unlimited "" convert nancycats.gen -
case_ m_convert_badnum unlimited "" convert badnum.txt c.gen --from ldsub
case_ m_convert_vcf_efbig 10 "" convert nancycats.gen --to vcf c.vcf
case_ m_plot_missing unlimited "" plot none.pairs.tsv
case_ m_plot_badfile unlimited "" plot example.txt
case_ m_unknown unlimited "" tabel x
case_ m_merge_missing unlimited "" merge -o m a.part b.part
for lim in 2 16 64 100 150 300; do
  case_ i_efbig_all_$lim $lim "${ALL}nancycats.txt\nld\nfr\noh\n"
  case_ i_efbig_ohta_$lim $lim 'n\nn\ny\ny\nnancycats.txt\nfr\noh\n'
  case_ m_table_lim_$lim $lim "" table nancycats.gen -o t --threads 3 --permutations 20
  case_ m_convert_lim_$lim $lim "" convert nancycats.gen c.txt
done
OUT=/dev/full case_ i_stdout_devfull unlimited "${ALL}example.txt\n\nfr\noh\n"
OUT=/dev/full case_ i_console_devfull unlimited "${ALL}example.txt\nld\nfr\noh\n"
OUT=/dev/full case_ m_convert_devfull unlimited "" convert nancycats.gen -
OUT=/dev/full case_ m_table_devfull unlimited "" table nancycats.gen -o -
case_ m_convert_ok2 unlimited "" convert example.txt c.gen --to genepop
case_ m_plot_ok unlimited "" plot t.pairs.tsv -o p.svg
case_ m_plot_summary unlimited "" plot t.summary.tsv -o s.svg
case_ m_plot_lim 8 "" plot t.pairs.tsv -o p.svg
case_ m_plot_png_lim 8 "" plot t.pairs.tsv -o p.png
case_ m_plot_badpops unlimited "" plot t.pairs.tsv --pops nope
case_ m_plot_notable unlimited "" plot nancycats.gen
echo "differences: $fails"
[ "$fails" -eq 0 ]
