#include "setup/entry.h"

int main(int argc, char** argv) { return verdax::setup::setupMain(argc, argv); }
