// zyn_armor.cc - text armor and the protected secret key layout.
#include "zyn_armor.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "zyn_cli.h"

namespace zyn {
namespace {

// The trailing space is part of the marker, since the label follows it directly. The same text
// also serves LooksArmored, which compares it without its terminator.
constexpr char kBegin[] = "-----BEGIN JVOP ";
constexpr char kEnd[] = "-----END JVOP ";
constexpr char kDashes[] = "-----";
constexpr size_t kLineChars = 64;
// Pieces handed to the codec: multiples of 3 bytes / 4 characters that fit
// its int lengths.
constexpr size_t kEncodePiece = 3 * 65536;
// Cutting at multiples of 4 keeps each piece whole base64, so padding can occur only in the last
// one.
constexpr size_t kDecodePiece = 4 * 65536;

// The final byte is the format version. As it is compared with the rest, a file of another version
// does not look protected.
constexpr uint8_t kMagic[8] = {'J', 'V', 'O', 'P', 'S', 'E', 'C', 1};
constexpr uint8_t kSchemeKyber = 1, kSchemeDilithium = 2, kKdfArgon2id = 1;

// '=' is left out on purpose: whether it is allowed depends on its position, which Unarmor checks.
bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// LineReader hands out the lines of a text as views into it, so that a
// large armored file is not copied line by line; a line break is "\n" or
// "\r\n".
class LineReader {
 public:
  // The lines handed out point into data, which must stay in place for as long as they are used.
  LineReader(const uint8_t *data, size_t len) : text_(reinterpret_cast<const char *>(data), len) {}
  // Next sets *line to the next line; false at the end of the text.
  bool Next(std::string_view *line) {
    // The test is > and not >=, so a text that ends in a newline yields one last empty line, and
    // an empty text yields one empty line. Callers have to accept that.
    if (pos_ > text_.size()) return false;
    size_t nl = text_.find('\n', pos_);
    if (nl == std::string_view::npos) nl = text_.size();
    std::string_view l = text_.substr(pos_, nl - pos_);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    // At the end of the text nl is the size, so this moves pos_ one past it and the next call
    // returns false.
    pos_ = nl + 1;
    ++number_;
    *line = l;
    return true;
  }
  size_t number() const { return number_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t number_ = 0;
};

uint32_t Be32(const uint8_t *p) {
  // The bytes are widened to uint32_t first, because shifting a promoted int left by 24 could run
  // into its sign bit.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void PutBe32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

const char *ArmorLabel(Kind kind) {
  switch (kind) {
    case Kind::kKyberPublic: return "KYBER PUBLIC KEY";
    case Kind::kKyberSecret: return "KYBER SECRET KEY";
    case Kind::kKyberCiphertext: return "KYBER CIPHERTEXT";
    case Kind::kDilithiumPublic: return "DILITHIUM PUBLIC KEY";
    case Kind::kDilithiumSecret: return "DILITHIUM SECRET KEY";
    case Kind::kDilithiumSigned: return "DILITHIUM SIGNED MESSAGE";
    case Kind::kDilithiumSignature: return "DILITHIUM SIGNATURE";
  }
  return "DATA";
}

std::string Armor(Kind kind, const ArmorHeaders &headers, const uint8_t *data, size_t len,
                  const Base64Encode &encode) {
  std::string text = std::string(kBegin) + ArmorLabel(kind) + kDashes + "\n";
  for (const auto &[name, value] : headers) text += name + ": " + value + "\n";
  // The empty line ends the headers and is written even when there are none, since Unarmor
  // requires it.
  text += "\n";
  std::string b64;
  Wiped<std::string> wipe_b64(b64);
  // This is the exact final size: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. The string never
  // has to grow, which would leave an unwiped copy of the text in freed memory.
  b64.reserve((len + 2) / 3 * 4);
  for (size_t done = 0; done < len; done += kEncodePiece) {
    b64 += encode(data + done, std::min(kEncodePiece, len - done));
  }
  for (size_t i = 0; i < b64.size(); i += kLineChars) {
    // append takes what is left when fewer than 64 characters remain, so 100 characters become
    // lines of 64 and 36.
    text.append(b64, i, kLineChars).push_back('\n');
  }
  text += std::string(kEnd) + ArmorLabel(kind) + kDashes + "\n";
  return text;
}

bool LooksArmored(const uint8_t *data, size_t len) {
  const size_t n = sizeof kBegin - 1;
  return len >= n && std::memcmp(data, kBegin, n) == 0;
}

std::string Unarmored::Header(const std::string &name) const {
  // The first of several headers with the same name wins. An absent header and one with an empty
  // value look the same to the caller.
  for (const auto &[n, v] : headers) {
    if (n == name) return v;
  }
  return "";
}

Unarmored Unarmor(const uint8_t *data, size_t len, Kind kind, const Base64Decode &decode) {
  Unarmored u;
  const std::string label = ArmorLabel(kind);
  const std::string begin = std::string(kBegin) + label + kDashes;
  const std::string end = std::string(kEnd) + label + kDashes;
  LineReader reader(data, len);
  std::string_view line;
  // The text may be a secret key's: its one copy, the base64, is wiped on
  // the way out.
  std::string b64;
  Wiped<std::string> wipe_b64(b64);
  // Each refusal goes through here, so the caller gets a problem but no headers or bytes from the
  // part already read.
  auto bad = [&](const std::string &problem) {
    u.problem = "not a " + std::string(KindName(kind)) + " in text form: " + problem;
    u.headers.clear();
    u.bytes.clear();
    return u;
  };
  auto at_line = [&](const char *what) {
    return "line " + std::to_string(reader.number()) + " is not " + what;
  };
  if (!reader.Next(&line) || line != begin) {
    // A known marker with a different label is reported as such, cut to 80 characters because a
    // line can be of any length.
    if (line.substr(0, sizeof kBegin - 1) == kBegin) {
      return bad("it is labelled '" + std::string(line.substr(0, 80)) + "'");
    }
    return bad("the first line is not '" + begin + "'");
  }
  bool blank = false;
  while (reader.Next(&line)) {
    if (line.empty()) {
      blank = true;
      break;
    }
    const size_t colon = line.find(": ");
    const bool control = std::any_of(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    // The name must not be empty, and the separator is a colon with a space. Any control
    // character, tab included, makes the line invalid.
    if (colon == std::string_view::npos || colon == 0 || control) {
      return bad(at_line("a header 'Name: value'"));
    }
    u.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  if (!blank) return bad("no empty line after the headers");
  // The base64 is part of the text and so fits into len. Without regrowth no unwiped copy is left
  // behind.
  b64.reserve(len);
  bool ended = false;
  while (reader.Next(&line)) {
    if (line == end) {
      ended = true;
      break;
    }
    for (size_t c = 0; c < line.size(); ++c) {
      // A pad may stand only in the last two places of a line. In "A===" the one at index 1 fails,
      // as 1 + 2 < 4. "AA=C" passes here and is caught once the lines are joined.
      const bool pad_ok = line[c] == '=' && c + 2 >= line.size();
      if (!IsBase64Char(line[c]) && !pad_ok) return bad(at_line("base64"));
    }
    b64 += line;
  }
  if (!ended) return bad("no '" + end + "' line");
  while (reader.Next(&line)) {
    // Empty lines after the end line are fine; the closing newline itself produces one.
    if (!line.empty()) return bad("text after the end line");
  }
  size_t pads = 0;
  while (pads < b64.size() && pads < 2 && b64[b64.size() - 1 - pads] == '=') ++pads;
  // No '=' may come before the final pads. "AA==" followed by "AAEC" has 8 characters and no final
  // pad, but a '=' at index 2, so it is refused. With no '=' at all find returns npos, which is
  // never smaller.
  if (b64.size() % 4 != 0 || b64.find('=') < b64.size() - pads) {
    return bad("the base64 text is not whole (length or padding)");
  }
  u.bytes.reserve(b64.size() / 4 * 3);
  for (size_t done = 0; done < b64.size(); done += kDecodePiece) {
    if (!decode(b64.data() + done, std::min(kDecodePiece, b64.size() - done), &u.bytes)) {
      return bad("the base64 text does not decode");
    }
  }
  // The decoder has to deliver three bytes for every four characters, padding included. The bytes
  // that stand for pads are then cut off: "Aw==" gives 3 bytes and keeps 1.
  if (u.bytes.size() != b64.size() / 4 * 3) return bad("the base64 text does not decode");
  u.bytes.resize(u.bytes.size() - pads);
  u.ok = true;
  return u;
}

std::string KeyIdOf(const uint8_t *pk, size_t len, const Sha3Fn &sha3) {
  uint8_t digest[32];
  if (!sha3 || !sha3(pk, len, digest)) return "";
  return Hex(digest, 8);
}

size_t SecretKeyBytes(Kind kind, unsigned param) {
  // Any kind other than kKyberSecret is treated as a Dilithium secret key, so callers should pass
  // one of the two secret kinds.
  return kind == Kind::kKyberSecret ? KyberSecretBytes(param) : DilithiumSecretBytes(param);
}

bool LooksProtected(const uint8_t *data, size_t len) {
  return len >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

Parsed ParseProtected(const uint8_t *data, size_t len, Kind kind, unsigned want, Protected *out) {
  Parsed p;
  const bool kyber = kind == Kind::kKyberSecret;
  const std::string what = std::string("protected ") + KindName(kind);
  // The full header length is required before any field is read; the checks after it index data
  // without further tests.
  if (!LooksProtected(data, len) || len < kProtectedHeaderBytes) {
    p.problem = "not a " + what + " (no protected-key header)";
    return p;
  }
  const uint8_t scheme = data[8];
  const unsigned param = data[9];
  if (scheme != (kyber ? kSchemeKyber : kSchemeDilithium)) {
    p.problem = "a protected key of another scheme, not a " + what;
    return p;
  }
  const bool known = kyber ? (param >= 2 && param <= 4) : param <= 3;
  if (!known || (want != kAny && want != param)) {
    p.problem = what + " of an unknown or other parameter set (" +
                std::string(kyber ? "k=" : "mode ") + std::to_string(param) + ")";
    return p;
  }
  if (data[10] != kKdfArgon2id || data[11] != 0) {
    p.problem = what + " with an unknown key derivation " + std::to_string(data[10]);
    return p;
  }
  KdfParams kdf{Be32(data + 12), Be32(data + 16), Be32(data + 20)};
  // The lane count is bounded before 8 * lanes is formed, so the product stays small. Two lanes
  // need at least 16 KiB. The numbers come from the file, and these limits cap the time and memory
  // they can ask for.
  if (kdf.iterations < 1 || kdf.iterations > kKdfMaxIterations || kdf.lanes < 1 ||
      kdf.lanes > kKdfMaxLanes || kdf.memory_kib < 8 * kdf.lanes ||
      kdf.memory_kib > kKdfMaxMemoryKib) {
    p.problem = what +
                " with Argon2 parameters out of bounds (t=" + std::to_string(kdf.iterations) +
                ", m=" + std::to_string(kdf.memory_kib) + " KiB, p=" + std::to_string(kdf.lanes) +
                ")";
    return p;
  }
  const size_t key_bytes = SecretKeyBytes(kind, param);
  const size_t expected = kProtectedHeaderBytes + key_bytes + kProtectedTagBytes;
  // The size is checked last because it depends on the parameter set. The exact match is what
  // keeps the cipher and tag pointers below inside data.
  if (len != expected) {
    p.problem = "wrong size " + std::to_string(len) + " bytes; a " + what + " with " +
                (kyber ? "k=" : "mode=") + std::to_string(param) + " has " +
                std::to_string(expected) + " bytes";
    return p;
  }
  // Filled only on success, and may be null when the caller wants just the check. The pointers
  // refer to data, which the caller must keep alive.
  if (out != nullptr) {
    out->kind = kind;
    out->param = param;
    out->kdf = kdf;
    out->header = data;
    out->salt = data + 24;
    out->nonce = data + 40;
    out->cipher = data + kProtectedHeaderBytes;
    out->cipher_len = key_bytes;
    out->tag = data + kProtectedHeaderBytes + key_bytes;
  }
  p.ok = true;
  p.param = param;
  return p;
}

std::vector<uint8_t> ProtectedHeader(Kind kind, unsigned param, const KdfParams &kdf,
                                     const uint8_t salt[kProtectedSaltBytes],
                                     const uint8_t nonce[kProtectedNonceBytes]) {
  // The order of the pushes is the layout that ParseProtected reads: scheme at 8, parameter at 9,
  // key derivation at 10, zero at 11, the three numbers from 12, salt at 24, nonce at 40. Nothing
  // is validated here, so a bad parameter shows only when the file is parsed.
  std::vector<uint8_t> h(kMagic, kMagic + sizeof kMagic);
  h.push_back(kind == Kind::kKyberSecret ? kSchemeKyber : kSchemeDilithium);
  h.push_back(static_cast<uint8_t>(param));
  h.push_back(kKdfArgon2id);
  h.push_back(0);
  PutBe32(h, kdf.iterations);
  PutBe32(h, kdf.memory_kib);
  PutBe32(h, kdf.lanes);
  h.insert(h.end(), salt, salt + kProtectedSaltBytes);
  h.insert(h.end(), nonce, nonce + kProtectedNonceBytes);
  return h;
}

}  // namespace zyn
