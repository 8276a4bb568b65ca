<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>Kestrel</name>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>情報</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>はい(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>いいえ(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>DVD-Video Volume作成中</source>
        <translation>Making the DVD-Video volume</translation>
    </message>
    <message>
        <source>VOBUﾎﾟｲﾝﾀ更新中</source>
        <translation>Updating the VOBU pointers</translation>
    </message>
    <message>
        <source>進度表示</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>残り %s</source>
        <translation>%s left</translation>
    </message>
    <message>
        <source>%s が開けません.
または、切り出し範囲が妥当ではありません.</source>
        <translation>%s cannot be opened.
Or the cut range is not valid.</translation>
    </message>
    <message>
        <source>出力ファイルが作成できません.</source>
        <translation>The output files cannot be created.</translation>
    </message>
    <message>
        <source>変換処理を中止しました（%s の内容が異常です）.</source>
        <translation>The conversion was stopped (the contents of %s are damaged).</translation>
    </message>
    <message>
        <source>出力ファイルの書き込みでエラーが発生しました（VOB_##_#.VOB）.</source>
        <translation>An error occurred while writing the output files (VOB_##_#.VOB).</translation>
    </message>
    <message>
        <source>出力ファイルの書き込みでエラーが発生しました（VTS_##_0.IFO/BUP）.</source>
        <translation>An error occurred while writing the output files (VTS_##_0.IFO/BUP).</translation>
    </message>
    <message>
        <source>出力ファイルの書き込みでエラーが発生しました（VOBUポインタ更新時）.</source>
        <translation>An error occurred while writing the output files (updating the VOBU pointers).</translation>
    </message>
    <message>
        <source>出力ファイルの書き込みでエラーが発生しました（VIDEO_TS.IFO/BUP）.</source>
        <translation>An error occurred while writing the output files (VIDEO_TS.IFO/BUP).</translation>
    </message>
    <message>
        <source>出力ファイルの書き込みでエラーが発生しました（VIDEO_TS.VOB）.</source>
        <translation>An error occurred while writing the output files (VIDEO_TS.VOB).</translation>
    </message>
    <message>
        <source>作業用ファイルの書き込みでエラーが発生しました.</source>
        <translation>An error occurred while writing the work file.</translation>
    </message>
    <message>
        <source>作業用ファイルの読み込みでエラーが発生しました.</source>
        <translation>An error occurred while reading the work file.</translation>
    </message>
    <message>
        <source>セル数が２５５を超えました.
チャプター数を削減するか、複数のタイトルに分割してください.</source>
        <translation>There are more than 255 cells.
Use fewer chapters, or divide the recording into several titles.</translation>
    </message>
    <message>
        <source>VOBU数が規定値を超えました.
複数タイトルに分割してください.</source>
        <translation>There are more VOBUs than a title may hold.
Divide the recording into several titles.</translation>
    </message>
    <message>
        <source>NTSCとPALの映像が混在しています.
映像方式ごとに分けて変換してください.</source>
        <translation>The recording mixes NTSC and PAL video.
Convert each video standard on its own.</translation>
    </message>
    <message>
        <source>この録画は著作権保護(CPRM)されているため変換できません.</source>
        <translation>This recording is copy-protected (CPRM) and cannot be converted.</translation>
    </message>
    <message>
        <source>変換処理を中止しました.</source>
        <translation>The conversion was stopped.</translation>
    </message>
    <message>
        <source>不明のエラーが発生しました.</source>
        <translation>An unknown error occurred.</translation>
    </message>
    <message>
        <source>%s はフォルダです。削除できません.</source>
        <translation>%s is a folder and cannot be deleted.</translation>
    </message>
    <message>
        <source>%s を削除できません.</source>
        <translation>%s cannot be deleted.</translation>
    </message>
    <message>
        <source>入力ファイルが存在しません.</source>
        <translation>The input file does not exist.</translation>
    </message>
    <message>
        <source>チャプター継承機能なしで処理を継続しますか？</source>
        <translation>Go on without the recording's chapters?</translation>
    </message>
    <message>
        <source>出力先フォルダはフルパス（例：/home/user/VR_DATA）で指定してください.</source>
        <translation>Give the output folder as a full path (for example /home/user/VR_DATA).</translation>
    </message>
    <message>
        <source>出力先フォルダが作成できません.</source>
        <translation>The output folder cannot be created.</translation>
    </message>
    <message>
        <source>正常終了しました.</source>
        <translation>The conversion finished successfully.</translation>
    </message>
    <message>
        <source>正常終了しました（NG PACK数=%d）.</source>
        <translation>The conversion finished successfully (damaged packs: %d).</translation>
    </message>
    <message>
        <source>作成途中のファイル %s が削除できません.</source>
        <translation>The unfinished file %s cannot be deleted.</translation>
    </message>
    <message>
        <source>出力先フォルダは別の変換処理で使用中です.</source>
        <translation>Another conversion is using the output folder.</translation>
    </message>
    <message>
        <source>PACKヘッダが異常です（データが部分的に壊れています：PACK No.=%08Xh）.
処理を続行しますか（軽微な損傷の場合は、正常に再生される可能性があります）？</source>
        <translation>A pack header is damaged (part of the data is broken: PACK No.=%08Xh).
Go on? (Slight damage may still play normally.)</translation>
    </message>
    <message>
        <source>VR_MANGR.IFOが見つかりません.</source>
        <translation>VR_MANGR.IFO cannot be found.</translation>
    </message>
    <message>
        <source>VR_MANGR.IFOが開けません.</source>
        <translation>VR_MANGR.IFO cannot be opened.</translation>
    </message>
    <message>
        <source>%s が開けません.</source>
        <translation>%s cannot be opened.</translation>
    </message>
    <message>
        <source>%s の読み込みでエラーが発生しました（シークエラー）.</source>
        <translation>An error occurred while reading %s (seek error).</translation>
    </message>
    <message>
        <source>%s の読み込みでエラーが発生しました（VR_MANGR.IFO検出失敗）.</source>
        <translation>An error occurred while reading %s (VR_MANGR.IFO was not found).</translation>
    </message>
    <message>
        <source>VR_MANGR.IFOの読み込みでエラーが発生しました.</source>
        <translation>An error occurred while reading VR_MANGR.IFO.</translation>
    </message>
    <message>
        <source>VR_MANGR.IFOの形式が異常です（解析エラー）.</source>
        <translation>VR_MANGR.IFO is malformed (parse error).</translation>
    </message>
    <message>
        <source>%sが開けません（プレビュー）.</source>
        <translation>%s cannot be opened (preview).</translation>
    </message>
    <message>
        <source>シークエラーが発生しました（プレビュー）.</source>
        <translation>A seek error occurred (preview).</translation>
    </message>
    <message>
        <source>デコードエラーが発生しました（プレビュー）.</source>
        <translation>A decoding error occurred (preview).</translation>
    </message>
    <message>
        <source>デコードエラー（%d）が発生しました（プレビュー）.</source>
        <translation>Decoding error %d occurred (preview).</translation>
    </message>
    <message>
        <source>作業用ファイルの書き込みでエラーが発生しました（プレビュー）.</source>
        <translation>An error occurred while writing the work file (preview).</translation>
    </message>
    <message>
        <source>プレビューデータが作成できません（プレビュー）.</source>
        <translation>The preview data cannot be made (preview).</translation>
    </message>
    <message>
        <source>作業用ファイル"%s"が作成できません（プレビュー）.</source>
        <translation>The work file "%s" cannot be created (preview).</translation>
    </message>
    <message>
        <source>VRO再生プログラムが起動できません（プレビュー）.</source>
        <translation>The VRO player cannot be started (preview).</translation>
    </message>
    <message>
        <source>チャプター設定が正しくありません（間隔の有効値：30～600秒）.</source>
        <translation>The chapter setting is not valid (intervals of 30 to 600 seconds).</translation>
    </message>
    <message>
        <source>入力ファイルのパスが長すぎます（259バイトまで）.</source>
        <translation>The input file's path is too long (259 bytes at most).</translation>
    </message>
    <message>
        <source>出力先フォルダのパスが長すぎます（259バイトまで）.</source>
        <translation>The output folder's path is too long (259 bytes at most).</translation>
    </message>
    <message>
        <source>入力ファイルが見つかりません.</source>
        <translation>The input file cannot be found.</translation>
    </message>
    <message>
        <source>切り出し範囲が指定されていません.
「範囲指定...」で範囲を選ぶか、「切り出し有効」のチェックを外してください.</source>
        <translation>No cut range has been chosen.
Choose one with &quot;Range...&quot;, or uncheck &quot;Cut a range&quot;.</translation>
    </message>
    <message>
        <source>設定されたｱｽﾍﾟｸﾄ比・音声が入力ファイルの内容と異なります.</source>
        <translation>The chosen aspect ratio or audio differs from the input file's.</translation>
    </message>
    <message>
        <source>  ｱｽﾍﾟｸﾄ比：%s（入力ファイル：%s）</source>
        <translation>  Aspect ratio: %s (input file: %s)</translation>
    </message>
    <message>
        <source>  音声：%s（入力ファイル：%s）</source>
        <translation>  Audio: %s (input file: %s)</translation>
    </message>
    <message>
        <source>%s はディスクイメージの分割ファイルですが、VROとして読み込む設定です.
ディスクイメージとして読み込みますか？</source>
        <translation>%s is a piece of a disc image, but it is to be read as a VRO.
Read it as a disc image?</translation>
    </message>
    <message>
        <source>%s 以降の分割ファイルは読み込まれません（9番目までです）.
9番目までを変換しますか？</source>
        <translation>%s and the pieces after it are not read (pieces are read up to the ninth).
Convert the first nine?</translation>
    </message>
    <message>
        <source>後続のファイル %s がありますが、読み込まない設定です.
後続のファイルも読み込みますか？</source>
        <translation>The following file %s is there, but the following files are not to be read.
Read the following files too?</translation>
    </message>
    <message>
        <source>入力ファイルの値で変換しますか？</source>
        <translation>Convert with the input file's values?</translation>
    </message>
    <message>
        <source>ファイルが選択されていません.</source>
        <translation>No file is chosen.</translation>
    </message>
    <message>
        <source>指定したVRO再生プログラムは存在しません.</source>
        <translation>The chosen VRO player does not exist.</translation>
    </message>
    <message>
        <source>指定したVRO再生プログラムは実行できません.</source>
        <translation>The chosen VRO player cannot be run.</translation>
    </message>
    <message>
        <source>再生プログラムのパスが長すぎます（259バイトまで）.</source>
        <translation>The player's path is too long (259 bytes at most).</translation>
    </message>
    <message>
        <source>VROファイル（*.VRO）選択</source>
        <translation>Choose a VRO file (*.VRO)</translation>
    </message>
    <message>
        <source>イメージファイル（*.I01～*.I09）選択</source>
        <translation>Choose an image file (*.I01 to *.I09)</translation>
    </message>
    <message>
        <source>出力先フォルダ選択</source>
        <translation>Choose the output folder</translation>
    </message>
    <message>
        <source>再生環境設定</source>
        <translation>Player settings</translation>
    </message>
    <message>
        <source>VRO再生プログラム選択</source>
        <translation>Choose the VRO player</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>ﾍﾙﾌﾟ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報(&amp;A)...</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>バージョン情報</source>
        <translation>About</translation>
    </message>
    <message>
        <source>バージョン %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>DVD-VR → DVD-Video 変換</source>
        <translation>DVD-VR to DVD-Video converter</translation>
    </message>
    <message>
        <source> 4：3</source>
        <translation> 4:3</translation>
    </message>
    <message>
        <source>16：9</source>
        <translation>16:9</translation>
    </message>
    <message>
        <source>VR_MANGR.IFOを継承</source>
        <translation>From VR_MANGR.IFO</translation>
    </message>
    <message>
        <source>《 入力ﾌｧｲﾙ（*.VRO, *.VRO01, *.I01）》</source>
        <translation>Input file (*.VRO, *.VRO01, *.I01)</translation>
    </message>
    <message>
        <source>《 出力先ﾌｫﾙﾀﾞ 》</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>【再生方法】</source>
        <translation>Playback</translation>
    </message>
    <message>
        <source>【解像度】</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>【音声】</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>【ｱｽﾍﾟｸﾄ比】</source>
        <translation>Aspect ratio</translation>
    </message>
    <message>
        <source>【ﾀｲﾄﾙ構成】</source>
        <translation>Titles</translation>
    </message>
    <message>
        <source>【ﾁｬﾌﾟﾀｰ設定】</source>
        <translation>Chapters</translation>
    </message>
    <message>
        <source>一定間隔</source>
        <translation>Every</translation>
    </message>
    <message>
        <source>切り出し有効</source>
        <translation>Cut a range</translation>
    </message>
    <message>
        <source>参照...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>実行(&amp;G)</source>
        <translation>&amp;Go</translation>
    </message>
    <message>
        <source>後続のﾌｧｲﾙ(*.VR002, *.VR003,…／*.I02, *.I03,…)も読み込む</source>
        <translation>Read the following files too (*.VR002, *.VR003, … / *.I02, *.I03, …)</translation>
    </message>
    <message>
        <source>次のﾀｲﾄﾙを連続再生</source>
        <translation>Play the next title</translation>
    </message>
    <message>
        <source>秒毎(30～600秒)</source>
        <translation>seconds (30-600)</translation>
    </message>
    <message>
        <source>範囲指定...</source>
        <translation>Range...</translation>
    </message>
    <message>
        <source>終了ｾｸﾀ：</source>
        <translation>End:</translation>
    </message>
    <message>
        <source>開始ｾｸﾀ：</source>
        <translation>Start:</translation>
    </message>
    <message>
        <source>自動検出</source>
        <translation>Detect</translation>
    </message>
    <message>
        <source>複数ﾀｲﾄﾙ</source>
        <translation>Several</translation>
    </message>
    <message>
        <source>１ﾀｲﾄﾙ</source>
        <translation>One title</translation>
    </message>
    <message>
        <source>ｴﾝﾄﾞﾚｽ再生</source>
        <translation>Endless</translation>
    </message>
    <message>
        <source>ﾀｲﾄﾙ内ﾘﾋﾟｰﾄ</source>
        <translation>Repeat the title</translation>
    </message>
    <message>
        <source>ﾀｲﾄﾙ毎に再生終了</source>
        <translation>Stop after title</translation>
    </message>
    <message>
        <source>ﾁｬﾌﾟﾀｰなし</source>
        <translation>No chapters</translation>
    </message>
    <message>
        <source>ﾃﾞｨｽｸｲﾒｰｼﾞからVROを抽出してVOB変換(-RW方式4GB超対策)</source>
        <translation>Extract the VRO from a disc image and convert it (-RW discs over 4 GB)</translation>
    </message>
    <message>
        <source>ﾘﾆｱPCM</source>
        <translation>Linear PCM</translation>
    </message>
    <message>
        <source>≫</source>
        <translation>≫</translation>
    </message>
    <message>
        <source>◆</source>
        <translation>◆</translation>
    </message>
    <message>
        <source>全範囲(&amp;A)</source>
        <translation>&amp;All</translation>
    </message>
    <message>
        <source>再生</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>再生環境...</source>
        <translation>Player...</translation>
    </message>
    <message>
        <source>切り出し範囲指定</source>
        <translation>Cut range</translation>
    </message>
    <message>
        <source>終了位置</source>
        <translation>End</translation>
    </message>
    <message>
        <source>開始位置</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>開始ｾｸﾀ：%1</source>
        <translation>Start sector: %1</translation>
    </message>
    <message>
        <source>終了ｾｸﾀ：%1</source>
        <translation>End sector: %1</translation>
    </message>
    <message>
        <source>開始ｾｸﾀ：12345678</source>
        <translation>Start sector: 12345678</translation>
    </message>
    <message>
        <source>終了ｾｸﾀ：12345678</source>
        <translation>End sector: 12345678</translation>
    </message>
    <message>
        <source>設定(&amp;S)</source>
        <translation>&amp;Set</translation>
    </message>
    <message>
        <source>ｷｬﾝｾﾙ(&amp;C)</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>《VRO再生ﾌﾟﾛｸﾞﾗﾑ》</source>
        <translation>VRO player</translation>
    </message>
    <message>
        <source>再生時間：</source>
        <translation>Play time:</translation>
    </message>
    <message>
        <source>参照(&amp;R)...</source>
        <translation>&amp;Browse...</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>パスの選択</source>
        <translation>Choose a path</translation>
    </message>
    <message>
        <source>選択(&amp;S)</source>
        <translation>&amp;Select</translation>
    </message>
    <message>
        <source>ﾄﾞﾗｲﾌﾞ(&amp;D):</source>
        <translation>Drive:</translation>
    </message>
    <message>
        <source>ﾊﾟｽ名:</source>
        <translation>Path:</translation>
    </message>
    <message>
        <source>ﾌｧｲﾙ(&amp;F):</source>
        <translation>Files:</translation>
    </message>
    <message>
        <source>ﾌｫﾙﾀﾞ(&amp;P):</source>
        <translation>Folders:</translation>
    </message>
    <message>
        <source>タイトルメニュー</source>
        <translation>Title menu</translation>
    </message>
    <message>
        <source>◀ 前のページ</source>
        <translation>◀ Previous page</translation>
    </message>
    <message>
        <source>次のページ ▶</source>
        <translation>Next page ▶</translation>
    </message>
    <message>
        <source>タイトル %d</source>
        <translation>Title %d</translation>
    </message>
    <message>
        <source>出力先フォルダ %s に『*.VOB,*.IFO,*.BUP』が既に存在します（%d個）.
これらをすべて削除してよいですか？</source>
        <translation>The output folder %s already holds files *.VOB, *.IFO, *.BUP (%d of them).
May all of them be deleted?</translation>
    </message>
    <message>
        <source>%s に録画（*.VRO, *.VRO01, *.I01）が見つかりません.</source>
        <translation>%s holds no recording (*.VRO, *.VRO01, *.I01).</translation>
    </message>
    <message>
        <source>番組の指定と範囲指定は同時に使えません.</source>
        <translation>Programs and a cut range cannot be chosen together.</translation>
    </message>
    <message>
        <source>番組の情報（VR_MANGR.IFO）が読めないため、番組を指定できません.</source>
        <translation>The programs cannot be chosen: their information (VR_MANGR.IFO) cannot be read.</translation>
    </message>
    <message>
        <source>ディスクイメージの分割ファイルからは番組を指定できません.</source>
        <translation>Programs cannot be chosen from the pieces of a disc image.</translation>
    </message>
    <message>
        <source>録画の区切りが VR_MANGR.IFO の番組と一致しないため、番組を指定できません.</source>
        <translation>The programs cannot be chosen: the recording's breaks do not match the programs of VR_MANGR.IFO.</translation>
    </message>
    <message>
        <source>番組 %d はありません（この録画の番組は 1 から %d です）.</source>
        <translation>There is no program %d (the recording's programs are 1 to %d).</translation>
    </message>
    <message>
        <source>画像ファイル %s が書き込めません（フォルダ %s が存在しません）.</source>
        <translation>The picture file %s cannot be written (the folder %s does not exist).</translation>
    </message>
    <message>
        <source>画像ファイル %s が書き込めません（%s はフォルダではありません）.</source>
        <translation>The picture file %s cannot be written (%s is not a folder).</translation>
    </message>
    <message>
        <source>画像ファイル %s が書き込めません（フォルダ %s には書き込めません）.</source>
        <translation>The picture file %s cannot be written (the folder %s cannot be written to).</translation>
    </message>
    <message>
        <source>画像ファイル %s が書き込めません（ディスクの空きが足りません）.</source>
        <translation>The picture file %s cannot be written (the disk is full).</translation>
    </message>
    <message>
        <source>画像ファイル %s の書き込みでエラーが発生しました.</source>
        <translation>An error occurred while writing the picture file %s.</translation>
    </message>
    <message>
        <source>元のファイルはそのままです.</source>
        <translation>The file that was there is kept as it was.</translation>
    </message>
    <message>
        <source>ディスクの空きが足りません.</source>
        <translation>The disk is full.</translation>
    </message>
    <message>
        <source>フォルダ %s には書き込めません.</source>
        <translation>The folder %s cannot be written to.</translation>
    </message>
    <message>
        <source>フォルダ %s が存在しません.</source>
        <translation>The folder %s does not exist.</translation>
    </message>
    <message>
        <source>%s はフォルダではありません.</source>
        <translation>%s is not a folder.</translation>
    </message>
    <message>
        <source>出力先フォルダ %s のボリュームは未完成です（書き込んだファイル %s は残してあります）.</source>
        <translation>The volume in the output folder %s is incomplete (the files written, %s, are kept).</translation>
    </message>
    <message>
        <source>出力先フォルダが作成できません.
%s はフォルダではありません.</source>
        <translation>The output folder cannot be created.
%s is not a folder.</translation>
    </message>
    <message>
        <source>VR_MANGR.IFO には録画（セル）が %d 個ありますが、入力には %d 個しかありません（入力ファイルが途中で切れている可能性があります）.</source>
        <translation>VR_MANGR.IFO describes %d recordings (cells), but the input holds only %d (the input file may be cut short).</translation>
    </message>
</context>
</TS>
