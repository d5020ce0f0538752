/*
 * Passes the arguments to the shared runner and returns its exit status.
 */
#include "tests/components/gui_test_support.h"

int main(int argc, char** argv) { return qlx::testing::GuiTestMain(argc, argv); }
