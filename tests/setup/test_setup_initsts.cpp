// Initial status: start matrix, node states, load and accessors.
#include "setup/setup_initsts.h"
#include "setup_fixture.h"

using namespace setup_test;
