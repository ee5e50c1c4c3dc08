# core/util/crypto: the cipher and hash module against published vectors and the OpenSSL command line
torvane_add_test(test_crypto LABEL util SOURCES
  core/util/crypto/aes_gcm_test.cpp
  core/util/crypto/aes_ctr_test.cpp
  core/util/crypto/sha256_test.cpp
  core/util/crypto/secure_random_test.cpp)
