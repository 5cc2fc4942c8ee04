#pragma once
// One secret text kept in the user's credential store (service "velto-link",
// account "vault").
#include <optional>
#include <string>

#include "core/result.hpp"

namespace velto {

// The credential store as the link vault sees it.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored text; nullopt when no item exists; an error for any other failure.
  virtual Result<std::optional<std::string>> read(const std::string& service, const std::string& account) = 0;
  // Creates or replaces the item.
  virtual Status write(const std::string& service, const std::string& account, const std::string& secret) = 0;
};

// The Secret Service through libsecret.
CredentialStore& system_credential_store();

inline constexpr const char* kLinkVaultService = "velto-link";
inline constexpr const char* kLinkVaultAccount = "vault";

Result<std::optional<std::string>> link_vault_read(CredentialStore& store);
Status link_vault_write(CredentialStore& store, const std::string& data);

}  // namespace velto
