#pragma once
// The engine adapter lives in database/engine/; this name stays for its users.
#include "database/engine/engine.h"
