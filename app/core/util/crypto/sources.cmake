# core/util/crypto: AES-256-GCM, AES-256-CTR, SHA-256 and secure random bytes over OpenSSL, with one result type
torvane_sources(
  crypto_result.h
  cipher_context.h
  secure_random.h secure_random.cpp
  aes_gcm.h aes_gcm.cpp
  aes_ctr.h aes_ctr.cpp
  sha256.h sha256.cpp)
