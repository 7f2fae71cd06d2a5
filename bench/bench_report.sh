# Result lines for scripts/bench, sourced by the benchmark scripts. When ZQ_BENCH_REPORT names
# a file, bench_report_line appends one tab-separated line to it:
#   measurement ours peer ratio target met|not met|-
# Without the variable it does nothing, so a script run by hand prints only its own report.
bench_report_line() {
  [ -n "${ZQ_BENCH_REPORT:-}" ] || return 0
  local IFS=$'\t'
  printf '%s\n' "$*" >>"$ZQ_BENCH_REPORT"
}
