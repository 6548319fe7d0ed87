#include "client2/ui/win32/controls/cx_skin.h"

// Every value is the record's default.
const CxSkin cx_default_skin{};
