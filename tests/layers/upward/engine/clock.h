// An engine file that reaches up to a front end.
#pragma once

#include "platform/front.h"
