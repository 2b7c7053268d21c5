; Whether a program of Velmarin Update runs: both hold the named mutex
; "Velmarin Update running" while they run (src/platform/process/
; running_mark_windows.cpp), in the global namespace where the system allows
; it, else in the session's. A mutex this process may not open (made by an
; elevated program) is there all the same.
;
; VELMARIN_WHILE_RUNNING defines <prefix>VelmarinRefuseWhileRunning: while
; a program runs, it asks the user to close it (Retry or Cancel); silently,
; or on Cancel, it leaves "running" in $0, else "".
!macro VELMARIN_MUTEX_THERE NAME
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${NAME}") p.r1 ?e'
  Pop $2
  ${If} $1 P<> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $0 "running"
  ${ElseIf} $2 = 5
    StrCpy $0 "running"
  ${EndIf}
!macroend

!macro VELMARIN_WHILE_RUNNING PREFIX
Function ${PREFIX}VelmarinRefuseWhileRunning
  Push $1
  Push $2
  retry:
    StrCpy $0 ""
    !insertmacro VELMARIN_MUTEX_THERE "Global\Velmarin Update running"
    !insertmacro VELMARIN_MUTEX_THERE "Local\Velmarin Update running"
    ${If} $0 == "running"
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT} is running. Close its window and every console updater, then press Retry.$\r$\n$\r$\nNothing has been changed." \
        /SD IDCANCEL IDRETRY retry
      DetailPrint "${PRODUCT} is running: nothing was changed"
    ${EndIf}
  Pop $2
  Pop $1
FunctionEnd
!macroend
