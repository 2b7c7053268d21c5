; An install that is whole or not at all. The new files are unpacked into a
; staging folder inside the install folder (the same volume: every move is a
; rename); then each file already in place is moved into a backup folder and
; the new one into its place. If any move fails (a file another program holds
; open, a folder that takes no file), every file is moved back, and the old
; install is as it was. Only when all are in place are the backup and the
; staging folder removed. An install cut off during the moves (a power cut)
; leaves the backup, which the next install puts back first.
;
; VELMARIN_EACH_FILE and the folder macros come from installer_file_list.cmake.
Var VelmarinStaging
Var VelmarinBackup
Var VelmarinSwapFailed
Var VelmarinSwapBegun

!macro VELMARIN_MAKE_FOLDER FOLDER
  CreateDirectory "$INSTDIR\${FOLDER}"
  CreateDirectory "$VelmarinBackup\${FOLDER}"
!macroend

!macro VELMARIN_PUT_IN_PLACE FILE
  ${If} $VelmarinSwapFailed = 0
  ${AndIf} ${FileExists} "$INSTDIR\${FILE}"
    ClearErrors
    Rename "$INSTDIR\${FILE}" "$VelmarinBackup\${FILE}"
    ${If} ${Errors}
      StrCpy $VelmarinSwapFailed 1
      DetailPrint "Cannot replace $INSTDIR\${FILE}"
    ${EndIf}
  ${EndIf}
  ${If} $VelmarinSwapFailed = 0
    ClearErrors
    Rename "$VelmarinStaging\${FILE}" "$INSTDIR\${FILE}"
    ${If} ${Errors}
      StrCpy $VelmarinSwapFailed 1
      DetailPrint "Cannot write $INSTDIR\${FILE}"
    ${EndIf}
  ${EndIf}
!macroend

; Back as it was: the old file from the backup, over the new one if that was
; put in place; a new file with no old one before it is removed. A file the
; moves never reached is still in staging and is left alone.
!macro VELMARIN_TAKE_BACK FILE
  ${If} ${FileExists} "$VelmarinBackup\${FILE}"
    ${IfNot} ${FileExists} "$VelmarinStaging\${FILE}"
      Delete "$INSTDIR\${FILE}"
    ${EndIf}
    Rename "$VelmarinBackup\${FILE}" "$INSTDIR\${FILE}"
  ${ElseIf} $VelmarinSwapBegun = 1
  ${AndIfNot} ${FileExists} "$VelmarinStaging\${FILE}"
    Delete "$INSTDIR\${FILE}"
  ${EndIf}
!macroend

!macro VELMARIN_REMOVE_EMPTY_FOLDER FOLDER
  RMDir "$VelmarinBackup\${FOLDER}"
  RMDir "$INSTDIR\${FOLDER}"
!macroend

Function VelmarinSwapFolders
  StrCpy $VelmarinStaging "$INSTDIR\.new-install"
  StrCpy $VelmarinBackup "$INSTDIR\.previous-install"
FunctionEnd

Function VelmarinTakeBack
  !insertmacro VELMARIN_EACH_FILE VELMARIN_TAKE_BACK
  !insertmacro VELMARIN_TAKE_BACK "Uninstall.exe"
  RMDir /r "$VelmarinStaging"
  !insertmacro VELMARIN_EACH_FOLDER_DEEPEST_FIRST VELMARIN_REMOVE_EMPTY_FOLDER
  ; What could not be put back stays in the backup, for the next install.
  RMDir "$VelmarinBackup"
  RMDir "$INSTDIR"
FunctionEnd

; Before anything is unpacked: the backup an install cut off left behind.
Function VelmarinRecoverCutInstall
  Call VelmarinSwapFolders
  StrCpy $VelmarinSwapBegun 0
  ${If} ${FileExists} "$VelmarinBackup\*.*"
    DetailPrint "Putting back the files of an install that was cut off"
    Call VelmarinTakeBack
  ${EndIf}
  RMDir /r "$VelmarinStaging"
FunctionEnd

; The staged files into place, all or none; $0 is "failed" when none were.
Function VelmarinPutStagedInPlace
  StrCpy $VelmarinSwapFailed 0
  StrCpy $VelmarinSwapBegun 1
  !insertmacro VELMARIN_EACH_FOLDER VELMARIN_MAKE_FOLDER
  CreateDirectory "$VelmarinBackup"
  !insertmacro VELMARIN_EACH_FILE VELMARIN_PUT_IN_PLACE
  !insertmacro VELMARIN_PUT_IN_PLACE "Uninstall.exe"
  ${If} $VelmarinSwapFailed = 0
    RMDir /r "$VelmarinBackup"
    RMDir /r "$VelmarinStaging"
    StrCpy $0 ""
  ${Else}
    Call VelmarinTakeBack
    StrCpy $0 "failed"
  ${EndIf}
  StrCpy $VelmarinSwapBegun 0
FunctionEnd
