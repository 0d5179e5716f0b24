#pragma once
// The statement yield lives in database/engine/; this name stays for its users.
#include "database/engine/statement_yield.h"
