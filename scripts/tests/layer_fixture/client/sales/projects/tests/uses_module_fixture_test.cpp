// A room's tests may share the fixtures of their module's other tests.
#include "client/sales/tests/quotation_window_fixture.h"
