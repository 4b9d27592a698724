# The tests that took ten seconds or more in a CI step on two busy cores, each with about its longest
# time there as its cost. Each keeps a process of its own in every build (tests/CMakeLists.txt), and
# ctest starts the costliest first (testcosts.cmake), so none of them starts last and runs on alone
# while the step's other slots stand empty.
set(QV_LONG_TESTS_COSTS
  EnsFileTest.EveryTruncationOfAValidFileIsRefused 135
  StressAllThreads.EveryChangeOnceInOrderNoNoteLeftAndNoStepPastItsBound 15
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
