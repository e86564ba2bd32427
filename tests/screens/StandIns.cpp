// Dialogs of other areas that the screens open, for as long as their sources have not landed:
// each stands as a bare modal layer of its class, so tests can see where it was opened. The build
// leaves a stand-in out as soon as the real source exists.
#include "BaseLayer.h"
#include "GameScene.h"

#define STAND_IN(Class)                                                                                                          \
    Class* Class::getLayer() { return engine::createAutoreleased<Class>(); }

#ifndef SPROUTLE_HAVE_CheckinLayer
#include "CheckinLayer.h"
STAND_IN(CheckinLayer)
#endif
#ifndef SPROUTLE_HAVE_GetCoinsLayout
#include "GetCoinsLayout.h"
STAND_IN(GetCoinsLayout)
#endif
#ifndef SPROUTLE_HAVE_NoCoinsLayout
#include "NoCoinsLayout.h"
STAND_IN(NoCoinsLayout)
#endif
#ifndef SPROUTLE_HAVE_ShopLayer
#include "ShopLayer.h"
STAND_IN(ShopLayer)
#endif
#ifndef SPROUTLE_HAVE_EditBoxDialog
#include "EditBoxDialog.h"
STAND_IN(EditBoxDialog)
#endif

// Leaving a level is the play scene's; the real one wins once it is in the game library.
__attribute__((weak)) void GameScene::onBack() {}
