/*
 * Keeps one secret text in the Secret Service through synchronous libsecret calls. The free
 * functions fix the service and account and pass the request to whichever CredentialStore they are
 * given; the libsecret store is one process-wide object. Reads and writes use the same schema and
 * attributes, which is how a read finds what a write stored.
 */
#include "link_vault/link_vault.hpp"

#include <libsecret/secret.h>

#include <mutex>

namespace velto {
namespace {

const SecretSchema* vault_schema() {
  // Items are matched by their attributes alone, not by the schema name. Static, so the returned
  // pointer stays valid.
  static const SecretSchema schema = {
      "dev.velto.desktop.LinkVault",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes ownership of `error`. The message is copied before the free, and a null error gives
// `fallback`.
std::string take_error(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

class SecretServiceStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(vault_schema(), nullptr, &error, "service", service.c_str(),
                                                "account", account.c_str(), nullptr);
    if (error) return make_error(take_error(error, "credential store failure"));
    // Null without an error means that no item matched, which is not a failure.
    if (!secret) return std::optional<std::string>{};
    std::string text(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(text));
  }

  Status write(const std::string& service, const std::string& account, const std::string& secret) override {
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(vault_schema(), SECRET_COLLECTION_DEFAULT, service.c_str(),
                                             secret.c_str(), nullptr, &error, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
    // A false result without an error also counts as a failure and gets the fallback text.
    if (error || !ok) return make_error(take_error(error, "credential store failure"));
    return {};
  }
};

}  // namespace

CredentialStore& system_credential_store() {
  // Not deleted, so the reference stays valid even while static objects are destroyed at exit.
  static auto* store = new SecretServiceStore();
  return *store;
}

Result<std::optional<std::string>> link_vault_read(CredentialStore& store) {
  return store.read(kLinkVaultService, kLinkVaultAccount);
}

Status link_vault_write(CredentialStore& store, const std::string& data) {
  return store.write(kLinkVaultService, kLinkVaultAccount, data);
}

}  // namespace velto
