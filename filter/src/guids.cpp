// The one place that defines the filter's class identifier.
#include <windows.h>
#include <strmif.h>
#include <initguid.h>

#include "filter/vcam.h"
