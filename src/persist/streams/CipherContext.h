#pragma once

#include <nettle/arcfour.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// RC4 keyed with the MD5 digest of the archive pass phrase. This hides file
// contents from casual reading; it is not protection against anyone who wants
// them.
//
// One context keeps one key stream until a call with the final flag, so how a
// file is cut into blocks does not matter.
class CipherContext
{
public:
    CipherContext() = default;
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    ~CipherContext() { Release(); }

    bool HasKey() const noexcept { return m_hasKey; }
    // Keys the stream from the pass phrase (the 16-byte MD5 digest of it).
    void Key(const std::string& passPhrase);
    void Crypt(std::uint8_t* data, std::size_t length);
    // Forgets the key: the next use starts a fresh key stream.
    void Release() noexcept;

private:
    arcfour_ctx m_state{};
    bool m_hasKey = false;
};

// Stage codes thrown as int by CipherTransform.
enum CipherStage : int
{
    kCipherStageProvider = 11,
    kCipherStageHash = 12,
    kCipherStageHashData = 13,
    kCipherStageDeriveKey = 14,
    kCipherStageEncrypt = 15,
    kCipherStageDecrypt = 16,
};

// The pass phrase as the settings give it: the stored text (at most 138
// characters are used) with the constant added to every byte; hashing stops at
// the first zero byte.
std::string BuildCipherPassPhrase(const std::string& storedText, std::uint8_t constant);
// The pass phrase from the settings (section "Archive", entries
// "CipherPhrase" and "CipherConstant"), with defaults of our own.
std::string CipherPassPhrase();

// Encrypts or decrypts `length` bytes in place with `context` (a fresh local
// one when null). The final flag releases the key afterwards. Failures are
// thrown as an int stage code.
void CipherTransform(CipherContext* context, bool encrypt, bool final, std::uint8_t* data, std::size_t length);
// CipherTransform on a context of its own, final.
void CipherTransformAll(bool encrypt, std::uint8_t* data, std::size_t length);

// Largest stream DecryptStream accepts.
inline constexpr std::size_t kDecryptStreamLimit = std::size_t{256} << 20;
// Reads the whole stream (its size learnt by seeking) and decrypts it at once.
// False, with `buffer` empty, on any failure: a stream that cannot seek, a
// size beyond kDecryptStreamLimit, a short read.
bool DecryptStream(std::istream& stream, std::vector<std::uint8_t>& buffer);
