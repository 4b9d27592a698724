# Read by ctest once the test programs have listed their tests: those that took ten seconds or
# more in a CI step on two busy cores, each with about its longest time there as its cost. ctest
# starts the costliest first, so none of them starts last and runs on alone while the step's other
# slots stand empty. A build folder's own timings take over for the other tests after its first run;
# a fresh one has none and would start these in the order of their programs, the longest among the last.
set(costs
  EnsFileTest.EveryTruncationOfAValidFileIsRefused 135
  PluginLibrary.AnInstanceDeletedKeepsNoMemory 36
  KestrixGrainDelayKernels.MatchesTheModulesOwnKernelsAtEveryVoiceCount 33
  TLiveEditsRendered.AnEditThatRunsShortOfMemoryIsDroppedWholeAndGoesInWithTheNextRebuild 30
  PluginEditorInHost.EditorsOnAThreadOfTheirOwnOutliveInstancesDeletedAndMadeOnTheMainThread 28
  UserTest.EveryModuleOfTheInsertMenuGoesInWithoutAMessage 25
  NonFiniteEvents.LeaveNoEventModuleStuck 24
  TShortMemoryTest.LoadingASampleIsWholeOrToldOnce 24
  OSCObject.StartsAndStopsWhilePacketsFlowInAndOut 23
  EngineLibraryTest.HostThreadsCallingAtOnceWithoutAnEditorNeverHangAndTakeEveryState 23
  FileTest.AFullQueueMakesTheWriterWaitAndFailsNoWrite 21
  PluginEditorInHost.CallsWhileTheEditorsThreadIsHeldAnswerTheStateFollowTheRateAndRefuseWhole 20
  TableFileTest.TextNumbersAreReadInCNotationUnderADecimalCommaLocale 14
  PluginEditorInHost.ShowsTheProgramInTheHostWindowFollowsResizesAndKeepsPlaying 14
  DecimalCommaLocale.NumbersStayInCForm 13
  EnsembleFileTest.TheHeadCheckRefusesOnlyWhatTheReaderRefusesWithItsMessage 13
  TShortMemoryTest.DeletingAModuleIsWholeOrToldOnce 10
  TShortMemoryTest.ChangingTheVoicesOnThePropertiesPageIsWholeOrToldOnce 10
  TShortMemoryTest.ChangingTheUnisonOrTheChannelInTheToolBoxIsWholeOrToldOnce 10)
# A name that a build leaves out (the window tests in a build without Qt) sets nothing.
while(costs)
  list(POP_FRONT costs name cost)
  set_tests_properties(${name} PROPERTIES COST ${cost})
endwhile()
