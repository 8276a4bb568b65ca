# Sourced by the benches: how each timed run starts from a cold page cache.
# As root the cache is dropped before every run; elsewhere each command runs
# twice and the second run is timed. Sets `cache` (a phrase for the table),
# `prepare` (run before each timed command) and `repeats`.
if (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null; then
  cache="page cache dropped before every run"
  prepare() { sync; echo 3 > /proc/sys/vm/drop_caches; }
  repeats=1
else
  cache="page cache not droppable: each command run twice, the second run timed"
  prepare() { sync; }
  repeats=2
fi
