; An install that is whole or not at all. The new files are unpacked into a
; staging folder inside the install folder (the same volume: every move is a
; rename); then each file already in place is moved into a backup folder and
; the new one into its place. If any move fails (a file another program holds
; open, a folder that takes no file), every file is moved back, and the old
; install is as it was. Only when all are in place are the backup and the
; staging folder removed. An install cut off during the moves (a power cut)
; leaves the backup, which the next install puts back first.
;
; Files the older install shipped and the new one does not are moved into the
; backup too, before the others, and go with it once all are in place; a
; failed install puts them back with the rest. Which they are is read from the
; older install's own list (installed-files.txt in its folder): a file that is
; not on it (the user's own) is never touched, and an install older than the
; list leaves its extra files where they are.
;
; VELMARIN_EACH_FILE and the folder macros come from installer_file_list.cmake.
!include "FileFunc.nsh"
!define VELMARIN_RECORD "installed-files.txt"
; In the backup: the older install's files set aside, one name a line.
!define VELMARIN_SET_ASIDE ".set-aside.txt"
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

; One line of a list read into $R0: without its line end; "" for a comment
; or for a name that would lead out of the install folder or into its own
; staging or backup folders (a damaged list).
Function VelmarinListLine
  Push $R1
  Push $R2
  ${Do}
    StrCpy $R1 $R0 1 -1
    ${If} $R1 == "$\r"
    ${OrIf} $R1 == "$\n"
      StrCpy $R0 $R0 -1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
  StrCpy $R1 $R0 1
  ${If} $R1 == ";"
  ${OrIf} $R1 == "\"
  ${OrIf} $R1 == "."
    StrCpy $R0 ""
  ${EndIf}
  StrCpy $R2 0
  ${Do}
    StrCpy $R1 $R0 1 $R2
    ${If} $R1 == ""
      ${ExitDo}
    ${EndIf}
    ${If} $R1 == ":"
    ${OrIf} $R1 == "*"
    ${OrIf} $R1 == "?"
    ${OrIf} $R1 == "/"
      StrCpy $R0 ""
      ${ExitDo}
    ${EndIf}
    StrCpy $R1 $R0 2 $R2
    ${If} $R1 == ".."
      StrCpy $R0 ""
      ${ExitDo}
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
  Pop $R2
  Pop $R1
FunctionEnd

; Empty folders of the name in $R0 under the folder in $R3, deepest first,
; up to (not including) $R3 itself.
Function VelmarinRemoveEmptyParents
  Push $R4
  ${GetParent} "$R0" $R4
  ${DoWhile} $R4 != ""
    RMDir "$R3\$R4"
    ${GetParent} "$R4" $R4
  ${Loop}
  Pop $R4
FunctionEnd

; The older install's files that the new one does not ship, into the backup
; (the staging folder holds exactly the new files now), each named in the
; backup's list before it is moved. A move that fails sets
; $VelmarinSwapFailed.
Function VelmarinSetAsideDropped
  Push $R0
  Push $R4
  Push $R5
  Push $R6
  ClearErrors
  FileOpen $R5 "$INSTDIR\${VELMARIN_RECORD}" r
  ${IfNot} ${Errors}
    FileOpen $R6 "$VelmarinBackup\${VELMARIN_SET_ASIDE}" a
    ${Do}
      ClearErrors
      FileRead $R5 $R0
      ${If} ${Errors}
        ${ExitDo}
      ${EndIf}
      Call VelmarinListLine
      ${If} $R0 != ""
      ${AndIfNot} ${FileExists} "$VelmarinStaging\$R0"
      ${AndIf} ${FileExists} "$INSTDIR\$R0"
      ${AndIfNot} ${FileExists} "$INSTDIR\$R0\*.*"
        ${GetParent} "$R0" $R4
        CreateDirectory "$VelmarinBackup\$R4"
        FileWrite $R6 "$R0$\r$\n"
        ClearErrors
        Rename "$INSTDIR\$R0" "$VelmarinBackup\$R0"
        ${If} ${Errors}
          StrCpy $VelmarinSwapFailed 1
          DetailPrint "Cannot remove $INSTDIR\$R0"
          ${ExitDo}
        ${EndIf}
        DetailPrint "Removing $INSTDIR\$R0 (no longer shipped)"
      ${EndIf}
    ${Loop}
    FileClose $R6
    FileClose $R5
  ${EndIf}
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R0
FunctionEnd

; With every file in place: the folders the set-aside files leave empty go
; too. (Called before the backup and its list are removed.)
Function VelmarinRemoveDroppedFolders
  Push $R0
  Push $R3
  Push $R5
  StrCpy $R3 "$INSTDIR"
  ClearErrors
  FileOpen $R5 "$VelmarinBackup\${VELMARIN_SET_ASIDE}" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileRead $R5 $R0
      ${If} ${Errors}
        ${ExitDo}
      ${EndIf}
      Call VelmarinListLine
      ${If} $R0 != ""
        Call VelmarinRemoveEmptyParents
      ${EndIf}
    ${Loop}
    FileClose $R5
  ${EndIf}
  Pop $R5
  Pop $R3
  Pop $R0
FunctionEnd

; The set-aside files back where they were, and their folders in the backup
; removed.
Function VelmarinPutBackDropped
  Push $R0
  Push $R3
  Push $R4
  Push $R5
  ClearErrors
  FileOpen $R5 "$VelmarinBackup\${VELMARIN_SET_ASIDE}" r
  ${IfNot} ${Errors}
    StrCpy $R3 "$VelmarinBackup"
    ${Do}
      ClearErrors
      FileRead $R5 $R0
      ${If} ${Errors}
        ${ExitDo}
      ${EndIf}
      Call VelmarinListLine
      ${If} $R0 != ""
      ${AndIf} ${FileExists} "$VelmarinBackup\$R0"
        ${GetParent} "$R0" $R4
        CreateDirectory "$INSTDIR\$R4"
        Rename "$VelmarinBackup\$R0" "$INSTDIR\$R0"
        Call VelmarinRemoveEmptyParents
      ${EndIf}
    ${Loop}
    FileClose $R5
    Delete "$VelmarinBackup\${VELMARIN_SET_ASIDE}"
  ${EndIf}
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R0
FunctionEnd

Function VelmarinTakeBack
  Call VelmarinPutBackDropped
  !insertmacro VELMARIN_EACH_FILE VELMARIN_TAKE_BACK
  !insertmacro VELMARIN_TAKE_BACK "Uninstall.exe"
  !insertmacro VELMARIN_TAKE_BACK "${VELMARIN_RECORD}"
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
  Call VelmarinSetAsideDropped
  !insertmacro VELMARIN_EACH_FILE VELMARIN_PUT_IN_PLACE
  !insertmacro VELMARIN_PUT_IN_PLACE "Uninstall.exe"
  !insertmacro VELMARIN_PUT_IN_PLACE "${VELMARIN_RECORD}"
  ${If} $VelmarinSwapFailed = 0
    Call VelmarinRemoveDroppedFolders
    RMDir /r "$VelmarinBackup"
    RMDir /r "$VelmarinStaging"
    StrCpy $0 ""
  ${Else}
    Call VelmarinTakeBack
    StrCpy $0 "failed"
  ${EndIf}
  StrCpy $VelmarinSwapBegun 0
FunctionEnd
