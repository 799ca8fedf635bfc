# Sourced: the processors a build or a test run takes, in $processors.
# CORVAN_JOBS bounds them where several builds share a machine; all of
# them by default.
processors=${CORVAN_JOBS:-$(nproc)}
case "$processors" in
  "" | *[!0-9]* | 0*) echo "CORVAN_JOBS must be a number of processors, 1 or more (not \"$processors\")" >&2; exit 2 ;;
esac
