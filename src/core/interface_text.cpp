#include "core/interface_text.hpp"

#include <obs-module.h>

QString interface_text(const char *key)
{
	return QString::fromUtf8(obs_module_text(key));
}
