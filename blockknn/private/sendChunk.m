function [ok, state, message] = sendChunk(conn, key, piece, part, tag, last)
% Sends chunk PIECE of X (PART, a range of its columns) to be kept on the
% server under KEY_PIECE; the server answers {TAG} once it holds it. After
% the LAST chunk the server first joins the chunks into X under KEY. One
% command and one array per chunk.
  ok = false;
  state = 'closed';
  message = '';
  if ~connectionOpen(conn)
    return;
  end
  join = '';
  if last
    join = sprintf(['blockknn_parts = cell(1, %d); ', ...
                    'for blockknn_i = 1:%d, blockknn_name = sprintf(''%s_%%d'', blockknn_i); ', ...
                    'blockknn_parts{blockknn_i} = getappdata(0, blockknn_name); ', ...
                    'rmappdata(0, blockknn_name); end; ', ...
                    'setappdata(0, ''%s'', horzcat(blockknn_parts{:})); ', ...
                    'clear blockknn_parts blockknn_i blockknn_name; '], piece, piece, key, key);
  end
  tagText = sprintf('%.17g ', tag);
  command = sprintf('setappdata(0, ''%s_%d'', precv(sockets(1))); %spsend({{[%s]}}, sockets(1));', ...
                    key, piece, join, tagText);
  [ok, state, message] = onServer(conn, {@() reval(command, conn), @() psend(part, conn)});
end
