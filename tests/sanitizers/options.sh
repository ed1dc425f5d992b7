# Sanitizer settings for running the tests of a sanitizer build:
#   . tests/sanitizers/options.sh
# Every report fails the process that makes it: AddressSanitizer and
# UndefinedBehaviorSanitizer stop at the first one, LeakSanitizer and
# ThreadSanitizer end the process with a failing status. The suppression files
# next to this one hold only reports from system libraries, never from ours.
sanitizers_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Whole stacks at every allocation: system libraries have no frame pointers,
# and a leak report must show the path through them to our code (or to the
# library function that a suppression names).
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$sanitizers_dir/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="suppressions=$sanitizers_dir/tsan.supp:print_suppressions=0:second_deadlock_stack=1"
unset sanitizers_dir
