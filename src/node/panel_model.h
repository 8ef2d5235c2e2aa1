// The panel model's installer: the logical block model, the physical-to-
// logical conversion, the work buffer and the node engine.
#pragma once

// Registers the eleven mode trees for their blocks and fills the spine's
// slots (node status check and print, block model initialise and
// finalise), the module link's rebuild observers and the setup store's
// node-count link.
void PanelModel_InstallHooks();

// Rebuilds the block model from the module configuration in use:
// lgBlock_init, then PnlBuf_init2 (start-up).  The module link runs
// lgBlock_init and PnlBuf_Reinit2 through its observers after a controller
// reports a new set of boards; the caller holds the module configuration
// lock.
void PanelModel_Rebuild();
