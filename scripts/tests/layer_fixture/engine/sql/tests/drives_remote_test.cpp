// The engine's tests may drive a folder through a higher one and share the fixtures of others.
#include "engine/remote/remote_directory.h"
#include "engine/storage/tests/test_dir.h"
