#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class SecureStore;

// The key of the saved-media vault: 32 random bytes, stored as standard base64 under "saved_media_key_v1" and held
// in memory once read. A new key is made only when the store says "not found" and the vault holds no file yet, so
// a keychain that does not hand the key out (a locked keyring reads as "not found") never leaves files that no key
// opens.
class SavedMediaKeyManager {
public:
    static constexpr char kKeyName[] = "saved_media_key_v1";

    static SavedMediaKeyManager &instance();

    // vaultHasFiles: whether anything encrypted under the key exists (default: any file under saved_media/).
    explicit SavedMediaKeyManager(SecureStore &store, std::function<bool()> vaultHasFiles = {});

    // The key, or none when it could not be read or made (logged).
    QCoro::Task<std::optional<QByteArray>> getOrCreateKey();

    static bool vaultHasAnyFile();
    static std::optional<QByteArray> decodeKey(const QString &text);

private:
    SecureStore &m_store;
    std::function<bool()> m_vaultHasFiles;
    std::optional<QByteArray> m_key;
};
