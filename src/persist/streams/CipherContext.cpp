#include "persist/streams/CipherContext.h"

#include "platform/settings/Profile.h"

#include <nettle/md5.h>

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* kSettingsSection = "Archive";
// Our own defaults. Files written by earlier versions open only when their
// values are configured in these two settings.
constexpr const char* kDefaultPhrase = "Zq7#Lm2pRv9xKt4bNw8sHc3dFy6gJe1aUo5iPz0Q";
constexpr int kDefaultConstant = 0x11;
constexpr std::size_t kPhraseBuffer = 139;
} // namespace

void CipherContext::Key(const std::string& passPhrase)
{
    md5_ctx hash;
    md5_init(&hash);
    md5_update(&hash, passPhrase.size(), reinterpret_cast<const std::uint8_t*>(passPhrase.data()));
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&hash, sizeof digest, digest);
    arcfour_set_key(&m_state, sizeof digest, digest);
    m_hasKey = true;
}

void CipherContext::Crypt(std::uint8_t* data, std::size_t length)
{
    arcfour_crypt(&m_state, length, data, data);
}

void CipherContext::Release() noexcept
{
    std::memset(&m_state, 0, sizeof m_state);
    m_hasKey = false;
}

std::string BuildCipherPassPhrase(const std::string& storedText, std::uint8_t constant)
{
    char buffer[kPhraseBuffer] = {};
    const std::size_t length = std::min(storedText.size(), kPhraseBuffer - 1);
    std::memcpy(buffer, storedText.data(), length);
    for (std::size_t i = 0; i < kPhraseBuffer && buffer[i] != 0; ++i)
        buffer[i] = static_cast<char>(static_cast<std::uint8_t>(buffer[i]) + constant);
    return std::string(buffer); // up to the first zero byte
}

std::string CipherPassPhrase()
{
    zyn::Profile& profile = zyn::GetProfile();
    const CString text = profile.GetProfileString(kSettingsSection, "CipherPhrase", kDefaultPhrase);
    const unsigned constant = profile.GetProfileInt(kSettingsSection, "CipherConstant", kDefaultConstant);
    return BuildCipherPassPhrase(text.str(), static_cast<std::uint8_t>(constant & 0xFF));
}

void CipherTransform(CipherContext* context, bool encrypt, bool final, std::uint8_t* data, std::size_t length)
{
    CipherContext local;
    CipherContext& ctx = context ? *context : local;
    if (!ctx.HasKey())
    {
        std::string phrase;
        try
        {
            phrase = CipherPassPhrase();
        }
        catch (...)
        {
            throw static_cast<int>(kCipherStageProvider);
        }
        ctx.Key(phrase);
    }
    if (!data && length != 0)
        throw static_cast<int>(encrypt ? kCipherStageEncrypt : kCipherStageDecrypt);
    if (length != 0)
        ctx.Crypt(data, length); // RC4: the same operation both ways
    if (final)
        ctx.Release();
}

void CipherTransformAll(bool encrypt, std::uint8_t* data, std::size_t length)
{
    CipherContext context;
    CipherTransform(&context, encrypt, true, data, length);
}

bool DecryptStream(std::istream& stream, std::vector<std::uint8_t>& buffer)
{
    buffer.clear();
    try
    {
        if (!stream.seekg(0, std::ios::end))
            return false;
        const std::streamoff size = stream.tellg();
        if (size < 0 || static_cast<std::uint64_t>(size) > kDecryptStreamLimit)
            return false;
        if (!stream.seekg(0, std::ios::beg))
            return false;
        buffer.resize(static_cast<std::size_t>(size));
        if (size > 0 && !stream.read(reinterpret_cast<char*>(buffer.data()), size))
        {
            buffer.clear();
            return false;
        }
        CipherTransformAll(false, buffer.data(), buffer.size());
        return true;
    }
    catch (...)
    {
        buffer.clear();
        buffer.shrink_to_fit();
        return false;
    }
}
