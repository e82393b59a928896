// Keeps the rules: a fuzzer, like a test, may check the platform against the engine's public face.
#include "engine/include/marl/query.h"
