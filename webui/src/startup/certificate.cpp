/*
 * Provides the server's TLS key and certificate, making a self-signed pair when either file is
 * absent. ensure_tls_certificate drives the work: an existing pair is kept and only its key's mode
 * corrected; otherwise the host name is read, the pair is built wholly in memory and each file is
 * then swapped in by a rename. OpenSSL objects are mostly held by owning pointers, and failures
 * travel back as text in the expected value.
 */
#include "startup/certificate.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/platform.hpp"
#include "server/services.hpp"
#include "text/text.hpp"

namespace quarvel::webui {

namespace {

constexpr std::string_view kCertPath = "/switch/webserver.crt";
constexpr std::string_view kKeyPath = "/switch/webserver.key";

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Names = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;

// Reports the oldest queued error and clears the rest, so that they do not show up in a later
// message.
std::string openssl_error() {
  const unsigned long e = ERR_get_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

// Labels have 1 to 63 characters and neither start nor end with a hyphen, so "a..b" and "a-.b"
// fail. One dot at the end passes, since the last test looks only for a hyphen; underscores pass
// too.
bool is_dns_name(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  char prev = '.';
  for (char c : name) {
    if (c == '.') {
      if (label == 0 || prev == '-') return false;
      label = 0;
    } else {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
      if (!ok || (label == 0 && c == '-') || ++label > 63) return false;
    }
    prev = c;
  }
  return prev != '-';
}

// Null for text that is no IP address, which makes generate try it as a DNS name instead. The
// result owns the octets, and the caller owns the result.
GENERAL_NAME* ip_name(const std::string& text) {
  ASN1_OCTET_STRING* ip = a2i_IPADDRESS(text.c_str());
  if (!ip) return nullptr;
  GENERAL_NAME* g = GENERAL_NAME_new();
  GENERAL_NAME_set0_value(g, GEN_IPADD, ip);
  return g;
}

GENERAL_NAME* dns_name(const std::string& text) {
  ASN1_IA5STRING* s = ASN1_IA5STRING_new();
  ASN1_STRING_set(s, text.data(), static_cast<int>(text.size()));
  GENERAL_NAME* g = GENERAL_NAME_new();
  GENERAL_NAME_set0_value(g, GEN_DNS, s);
  return g;
}

struct Pair {
  std::string cert_pem, key_pem;
};

std::expected<Pair, std::string> generate(const std::string& host) {
  auto fail = [](std::string what) {
    return std::unexpected("certificate generator: " + std::move(what));
  };
  GENERAL_NAME* first = ip_name(host);
  if (!first) {
    if (!is_dns_name(host)) return fail("invalid DNS name \"" + host + "\"");
    first = dns_name(host);
  }
  Names names(sk_GENERAL_NAME_new_null());
  // The stack takes over both names, and GENERAL_NAMES_free releases them with it on every return
  // below.
  sk_GENERAL_NAME_push(names.get(), first);
  sk_GENERAL_NAME_push(names.get(), ip_name("127.0.0.1"));

  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return fail(openssl_error());
  Cert cert(X509_new());
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return fail(openssl_error());
  // A clear top bit keeps the number positive in its DER form without an extra leading byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  // The chain stops at the first failure. The subject is set before it is copied as issuer, which
  // makes the certificate self-issued, and signing comes last because the signature covers the
  // fields set before it.
  const bool ok =
      X509_set_version(cert.get(), X509_VERSION_3) == 1 && bn &&
      BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr &&
      ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), "19750101000000Z") == 1 &&
      ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), "40960101000000Z") == 1 &&
      X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1,
                                 0) == 1 &&
      X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1 &&
      X509_set_pubkey(cert.get(), key.get()) == 1 &&
      X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) ==
          1 &&
      X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
  BN_free(bn);
  if (!ok) return fail(openssl_error());

  Pair pair;
  for (int which = 0; which < 2; ++which) {
    Bio bio(BIO_new(BIO_s_mem()));
    const int written = which == 0 ? PEM_write_bio_X509(bio.get(), cert.get())
                                   : PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr,
                                                              nullptr, 0, nullptr, nullptr);
    if (written != 1) return fail(openssl_error());
    char* data = nullptr;
    // The data belongs to the BIO, so it is copied before the BIO is freed at the end of this
    // pass.
    const long n = BIO_get_mem_data(bio.get(), &data);
    (which == 0 ? pair.cert_pem : pair.key_pem).assign(data, static_cast<std::size_t>(n));
  }
  return pair;
}

// Writes `text` to a new file next to `path` (created exclusively, never through a link,
// with `mode`) and renames it over `path`.
std::expected<void, std::string> replace_file(const std::string& path, std::string_view text,
                                              mode_t mode) {
  unsigned char r[6];
  RAND_bytes(r, sizeof r);
  // Staying in the same directory keeps the rename within one filesystem, so readers see the old
  // file or the new one, never a part.
  std::string temp = path + ".new-";
  for (unsigned char c : r) temp += "0123456789abcdef"[c & 15];
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  platform::UniqueFd owner(fd);
  // Flushed before the rename, so that a crash does not leave the final name on contents not yet
  // on disk.
  if (!platform::write_all(fd, text) || ::fsync(fd) != 0) {
    // Saved because unlink may overwrite errno.
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(std::string(std::strerror(err)));
  }
  owner.reset();
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(std::string(std::strerror(err)));
  }
  return {};
}

// A key that others may read is made private again; the pair stays as it is, so
// clients that pinned the certificate keep working.
void tighten_key_mode(const std::string& key_path) {
  // The mask keeps the permission bits along with the set-id and sticky bits. Any mode other than
  // 0600 is changed, even a narrower one such as 0400; a failed change is only logged.
  struct stat st {};
  if (::stat(key_path.c_str(), &st) != 0 || (st.st_mode & 07777) == 0600) return;
  const unsigned was = st.st_mode & 07777;
  if (::chmod(key_path.c_str(), 0600) != 0) {
    web_log(fmt::format("The TLS key {} has mode {:04o} and could not be set to 0600: {}", kKeyPath,
                        was, std::strerror(errno)));
    return;
  }
  web_log(fmt::format("The TLS key {} had mode {:04o}; set to 0600", kKeyPath, was));
}

}  // namespace

std::string certificate_host_name() {
  std::ifstream in(platform::path("/etc/hostname"), std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    const auto trimmed = quarvel::text::trim(content);
    // An empty or blank file falls through to the fixed name. The trimmed text is copied out
    // because it refers to a local string.
    if (!trimmed.empty() && !in.bad()) return std::string(trimmed);
  }
  return "quarvel-switch";
}

std::expected<void, std::string> ensure_tls_certificate() {
  const std::string cert_path = platform::path(kCertPath);
  const std::string key_path = platform::path(kKeyPath);
  std::error_code ec;
  if (std::filesystem::exists(cert_path, ec) && std::filesystem::exists(key_path, ec)) {
    tighten_key_mode(key_path);
    return {};
  }

  const std::string host = certificate_host_name();
  // Made before anything on disk is touched, so a failed generation leaves an existing file as it
  // was.
  auto pair = generate(host);
  if (!pair) return std::unexpected(pair.error());
  const std::string dir = platform::path("/switch");
  std::filesystem::create_directories(dir, ec);
  // create_directories returns false for a directory already there, so the error code is tested
  // instead.
  if (ec) return std::unexpected("create directory " + dir + ": " + ec.message());
  // The key first: a pair whose certificate is missing is made again at the next start.
  if (auto w = replace_file(key_path, pair->key_pem, 0600); !w) {
    return std::unexpected("write key: " + w.error());
  }
  if (auto w = replace_file(cert_path, pair->cert_pem, 0644); !w) {
    return std::unexpected("write cert: " + w.error());
  }
  web_log("Generated self-signed TLS cert at " + std::string(kCertPath) + " (CN=" + host + ")");
  return {};
}

}  // namespace quarvel::webui
