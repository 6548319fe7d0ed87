#include "clisrv/msg_crypto.h"

#include "crypto/cipher.h"
#include "crypto/digest.h"

gauge msg_crypto_gauge("msg_crypto");

msg_crypto::msg_crypto() = default;

// Out of line, where the cipher and MAC types are complete; their own
// destructors wipe the key schedules.
msg_crypto::~msg_crypto() = default;
