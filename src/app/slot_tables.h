// The named slots of the libraries of the panel process and the policy
// that says which empty ones are expected (common/slot_registry.h).
#pragma once

// Hands the tables and the policy to the registry.
void Kesmund_DescribeSlots();
