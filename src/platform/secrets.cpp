/*
 * Encrypts and decrypts short secrets with libsodium's secretbox under one per-user key kept in a
 * file. protect_secret and unprotect_secret both go through load_key, which reads the key file
 * and, only when protecting, creates it. Creation writes the key to a temporary file and
 * hard-links it into place, so processes racing to create it all end up using the same key. Key
 * bytes and read buffers are wiped with sodium_memzero once they are no longer needed, and
 * sodium_ready runs library initialisation once before any call that needs it.
 */
#include "platform/secrets.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "platform/paths.h"

namespace tandri {
namespace {

constexpr const char* kKeyFileName = "secret.key";

// The key, wiped from memory when it goes out of scope.
struct SecretKey {
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
  ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Owns a descriptor and closes it on destruction unless close() has already done so; a negative
// value means there is nothing to close.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the outcome (a failed close can mean lost data).
  bool close() {
    // The descriptor is marked closed before closing, so the destructor never closes it a second
    // time, even when this close fails.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Formats the current errno, so call it straight after the failing system call, before anything
// else can change errno.
std::string system_error(std::string_view what, const std::filesystem::path& file) {
  return fmt::format("{} {}: {}", what, file.string(), std::strerror(errno));
}

bool sodium_ready() {
  // A function-local static runs sodium_init only once, even across threads; a failed result is
  // kept and never retried.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Reads the key file: nothing when it does not exist yet.
Result<std::optional<SecretKey>, std::string> read_key(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<SecretKey>();
    return Err(system_error("Cannot open secret key", file));
  }
  std::optional<SecretKey> key(std::in_place);
  // One byte more than a key, so a file that is too long also shows up: 33 bytes read gives filled
  // 33, not 32, and the file is reported as damaged.
  std::array<unsigned char, crypto_secretbox_KEYBYTES + 1> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
    // A read interrupted by a signal is retried rather than treated as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err(system_error("Cannot read secret key", file));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  const bool whole = filled == crypto_secretbox_KEYBYTES;
  // The buffer is copied before the size check so it can be wiped on every path; on error the
  // key's destructor wipes the copy.
  std::memcpy(key->bytes.data(), buffer.data(), key->bytes.size());
  sodium_memzero(buffer.data(), buffer.size());
  if (!whole) return Err(fmt::format("Secret key file {} is damaged", file.string()));
  return key;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Makes a new key and publishes it atomically: written whole to a private temporary file,
// then hard-linked to its final name, which fails when another process got there first.
// The loser drops its own key and uses the winner's, so all processes share one key.
Result<SecretKey, std::string> create_key(const std::filesystem::path& file) {
  if (auto made = ensure_private_folder(file.parent_path()); !made)
    return Err(fmt::format("Cannot create {}: {}", file.parent_path().string(), made.error()));

  std::string temp = file.string();
  temp.append(".XXXXXX");
  // mkostemp overwrites the XXXXXX in temp's buffer, so temp then holds the real temporary name
  // that the remover and link use.
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));  // created with mode 0600
  if (fd.get() < 0) return Err(system_error("Cannot create secret key in", file.parent_path()));
  // Removes the temporary name on every exit; after a successful link the key survives under its
  // final name.
  struct TempRemover {
    std::string path;
    ~TempRemover() { ::unlink(path.c_str()); }
  } remover{temp};

  SecretKey key;
  randombytes_buf(key.bytes.data(), key.bytes.size());
  // The key must be synced and closed without error before it is published, so no process can ever
  // link an incomplete key file.
  if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0 ||
      !write_all(fd.get(), key.bytes.data(), key.bytes.size()) || ::fsync(fd.get()) != 0 ||
      !fd.close())
    return Err(system_error("Cannot write secret key", temp));

  // Unlike rename, link refuses to replace an existing file, and that is how a lost race is
  // detected.
  if (::link(temp.c_str(), file.c_str()) == 0) return key;
  if (errno != EEXIST) return Err(system_error("Cannot create secret key", file));
  auto winner = read_key(file);
  if (!winner) return Err(std::move(winner.error()));
  if (!*winner) return Err(fmt::format("Secret key file {} vanished", file.string()));
  return std::move(**winner);
}

Result<std::optional<SecretKey>, std::string> load_key(bool create) {
  auto file = secret_key_path();
  if (!file) return Err(std::string("Could not find config directory"));
  auto key = read_key(*file);
  // Read errors, an existing key, and absence when create is false are all returned as read.
  if (!key || *key || !create) return key;
  auto made = create_key(*file);
  if (!made) return Err(std::move(made.error()));
  return std::optional<SecretKey>(std::move(*made));
}

}  // namespace

std::optional<std::filesystem::path> secret_key_path() {
  auto dir = user_config_dir();
  if (!dir) return std::nullopt;
  return *dir / kAppDirName / kKeyFileName;
}

Result<std::string, std::string> protect_secret(std::string_view clear) {
  // An empty secret needs no key, so no key file is created for it.
  if (clear.empty()) return std::string();
  if (!sodium_ready()) return Err(std::string("Cannot initialize libsodium"));
  auto key = load_key(/*create=*/true);
  if (!key) return Err(std::move(key.error()));

  // The layout is nonce, then MAC, then ciphertext: a 5-byte secret gives 24 + 16 + 5 = 45 bytes.
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    clear.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(), nonce,
                        (*key)->bytes.data());

  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // The encoded length counts a terminating NUL; resizing to strlen drops it, so 45 bytes become
  // 60 characters.
  std::string encoded(sodium_base64_encoded_len(sealed.size(), variant), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), variant);
  encoded.resize(std::strlen(encoded.c_str()));
  return std::string(kProtectedPrefix) + encoded;
}

std::optional<std::string> unprotect_secret(std::string_view stored) {
  // Values without the prefix are returned unchanged, so secrets stored in the clear keep working.
  if (stored.substr(0, kProtectedPrefix.size()) != kProtectedPrefix) return std::string(stored);
  if (!sodium_ready()) return std::nullopt;
  const std::string_view encoded = stored.substr(kProtectedPrefix.size());
  // Too short to hold a nonce and a MAC: refused before decoding, which an empty value would
  // hand a null buffer.
  constexpr std::size_t kMinSealed = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // The minus one removes the NUL that encoded_len counts: a 40-byte minimum needs at least 56
  // characters.
  if (encoded.size() < sodium_base64_encoded_len(kMinSealed, variant) - 1) return std::nullopt;

  // Decoding never produces more bytes than it reads, so this buffer is always large enough.
  std::vector<unsigned char> sealed(encoded.size());
  std::size_t sealed_size = 0;
  const char* end = nullptr;
  // Text left after the Base64 makes the value invalid, as does a result too short to hold a nonce
  // and a MAC.
  if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr,
                        &sealed_size, &end, variant) != 0 ||
      end != encoded.data() + encoded.size() || sealed_size < kMinSealed)
    return std::nullopt;

  // Reading never creates a key: a fresh key could not open text sealed under an earlier one.
  auto key = load_key(/*create=*/false);
  if (!key || !*key) return std::nullopt;
  const unsigned char* nonce = sealed.data();
  const std::size_t cipher_size = sealed_size - crypto_secretbox_NONCEBYTES;
  // sealed_size is at least 40 here, so subtracting the nonce and the MAC cannot wrap around.
  std::string clear(cipher_size - crypto_secretbox_MACBYTES, '\0');
  // Fails when the MAC does not match, which covers both a wrong key and altered text.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, cipher_size, nonce,
                                 (*key)->bytes.data()) != 0)
    return std::nullopt;
  return clear;
}

}  // namespace tandri
