#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// Checks the stored settings against the provider or local model server they name and
// answers a verdict text: "success", "No API key configured" or "Error: …". Fails only
// when the settings cannot be loaded.
Answer handle_test_connection(const CommandCall& call);

}  // namespace tandri
