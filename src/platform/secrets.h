#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tandri {

// Secrets at rest (API keys, OAuth client secrets). A protected value is
// "tandri-secret:v1:" followed by Base64 of nonce | XSalsa20-Poly1305 ciphertext, sealed
// with a per-user 32-byte key kept in <config dir>/quorvel-tandri/secret.key (mode 0600).

inline constexpr std::string_view kProtectedPrefix = "tandri-secret:v1:";

// The protected form of `clear`, creating the key file on first use. The empty text is
// kept as it is: there is nothing to hide in it. On failure: why the key is unavailable.
Result<std::string, std::string> protect_secret(std::string_view clear);

// The secret behind a stored value. A value without the prefix was stored in the clear and
// comes back unchanged. A protected value that cannot be opened (another user's key, a
// lost or replaced key file, damaged text) comes back as nothing: callers treat it as not
// set, so the user enters it again, and the sealed text is never shown as a secret.
std::optional<std::string> unprotect_secret(std::string_view stored);

// Where the key lives: <config dir>/quorvel-tandri/secret.key; nothing without a config dir.
std::optional<std::filesystem::path> secret_key_path();

}  // namespace tandri
