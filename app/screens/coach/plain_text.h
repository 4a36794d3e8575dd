#pragma once

// The plain-text helpers live with the other design pieces.
#include "app/design/plain_text.h"
