/*
 * Finalises into a string, sized first because `final` takes no length.
 */
#include "crypto/digest.h"

gauge digest_ctx_gauge("digest_ctx");

void digest_final_string(const digest_ctx& ctx, std::string& out)
{
    out.resize(ctx.alg->hlen);
    ctx.final(out.data());
}
