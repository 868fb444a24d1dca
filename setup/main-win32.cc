#include "setup/entry.h"

// Debian ships GLFW and Dear ImGui for Linux only, so this build has no window: the entry says so and
// points at --no-window. The manifest (verdax_setup.manifest) makes the code page UTF-8, so argv is UTF-8.
int main(int argc, char** argv) { return verdax::setup::setupMain(argc, argv, nullptr); }
