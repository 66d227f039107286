/*
 * Reads the environment on every call; with the variable unset, nothing throws.
 */
#include "core/allocation_failure.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

void allocation_point(const char *where)
{
	const char *failing = std::getenv("VEXA_FAIL_ALLOCATION");
	if (failing && std::strcmp(failing, where) == 0)
		throw std::bad_alloc();
}
