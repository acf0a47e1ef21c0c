#include "plugin/InstanceIdRegistry.h"
